// The Windows clipboard: a hidden window per opening, a CF_TEXT and a CF_UNICODETEXT item.
#pragma once

#include "win32/windows_api.h"

#include <cstddef>

#include "clipboard/clipboard_platform.h"
#include "clipboard/win32/input_origin.h"

namespace cliptee {

// Every system call the clipboard makes, so that a test can make any of them
// fail or watch their order. RealClipboardApi() holds the system's own.
struct Win32ClipboardApi {
  HWND(WINAPI* createWindowExA)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                                HINSTANCE, LPVOID);
  BOOL(WINAPI* destroyWindow)(HWND);
  BOOL(WINAPI* openClipboard)(HWND);
  BOOL(WINAPI* emptyClipboard)();
  BOOL(WINAPI* closeClipboard)();
  HANDLE(WINAPI* setClipboardData)(UINT, HANDLE);
  HGLOBAL(WINAPI* globalAlloc)(UINT, SIZE_T);
  LPVOID(WINAPI* globalLock)(HGLOBAL);
  BOOL(WINAPI* globalUnlock)(HGLOBAL);
  HGLOBAL(WINAPI* globalFree)(HGLOBAL);
  int(WINAPI* multiByteToWideChar)(UINT, DWORD, LPCCH, int, LPWSTR, int);
  UINT(WINAPI* getConsoleCP)();
};
const Win32ClipboardApi& RealClipboardApi();

// The flags of the item's block: GMEM_MOVEABLE | GMEM_DDESHARE.
inline constexpr UINT kClipboardBlockFlags = 0x2002;

inline constexpr const char* kGlobalAllocFailed =
    "cliptee: GlobalAlloc could not provide the memory for the clipboard text";
inline constexpr const char* kGlobalLockFailed =
    "cliptee: GlobalLock could not lock the memory for the clipboard text";
inline constexpr const char* kItemNotTaken = "cliptee: the clipboard did not take the text";

class Win32Clipboard final : public ClipboardPlatform {
 public:
  explicit Win32Clipboard(const Win32ClipboardApi& api = RealClipboardApi());
  Win32Clipboard(const Win32ClipboardApi& api, const InputOrigin& origin)
      : api_(api), origin_(origin) {}
  Win32Clipboard(const Win32Clipboard&) = delete;
  Win32Clipboard& operator=(const Win32Clipboard&) = delete;

  // The clipboard emptied (open, empty, close), then held open for a
  // second hidden window until the text is placed; each opening is tried
  // once, and a refusal of the second leaves the clipboard empty.
  bool Take() override;
  // The CF_TEXT block allocated and filled (the bytes as they are), then
  // the CF_UNICODETEXT block (the same text as UTF-16), the clipboard
  // emptied once more, CF_TEXT placed, then CF_UNICODETEXT, and the
  // clipboard closed. A failure before CF_TEXT is handed over frees both
  // blocks and leaves the clipboard open and empty; the Unicode item alone
  // failing leaves it out, and the system then makes one from CF_TEXT.
  const char* Place(const char* text, std::size_t n) override;

  // The window the clipboard is open for; null while it is not open.
  HWND window() const { return window_; }

 private:
  bool Open();
  void Close();

  const Win32ClipboardApi& api_;
  const InputOrigin& origin_;
  HWND window_ = nullptr;
};

}  // namespace cliptee
