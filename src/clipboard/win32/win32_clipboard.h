// The Windows clipboard: a hidden window per opening, a CF_TEXT and a CF_UNICODETEXT item.
#pragma once

#include "win32/windows_api.h"

#include <cstddef>
#include <memory>

#include "clipboard/clipboard_backend.h"
#include "clipboard/win32/input_origin.h"

namespace cliptee {

// Every system call the clipboard makes, so that a test can make any of them
// fail or watch their order (the window procedure, DefWindowProcA, is the
// system's to call, not ours). RealClipboardApi() holds the system's own.
struct Win32ClipboardApi {
  HMODULE(WINAPI* getModuleHandleA)(LPCSTR);
  ATOM(WINAPI* registerClassA)(const WNDCLASSA*);
  DWORD(WINAPI* getLastError)();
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
  int(WINAPI* wideCharToMultiByte)(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
};
const Win32ClipboardApi& RealClipboardApi();

// The flags of the item's block: GMEM_MOVEABLE | GMEM_DDESHARE.
inline constexpr UINT kClipboardBlockFlags = 0x2002;

class Win32Clipboard final : public ClipboardBackend {
 public:
  explicit Win32Clipboard(const Win32ClipboardApi& api = RealClipboardApi());
  Win32Clipboard(const Win32ClipboardApi& api, const InputOrigin& origin)
      : api_(api), origin_(origin) {}
  Win32Clipboard(const Win32Clipboard&) = delete;
  Win32Clipboard& operator=(const Win32Clipboard&) = delete;

  // The clipboard emptied (open, empty, close), then held open for a
  // second hidden window until the text is placed; each opening is tried
  // once, and a refusal of the second leaves the clipboard empty.
  void Claim() override;
  // The CF_TEXT block allocated and filled (the bytes as they are, but for
  // the stretches of UTF-16 input, in the ANSI code page), then
  // the CF_UNICODETEXT block (the same text as UTF-16), the clipboard
  // emptied once more, CF_TEXT placed, then CF_UNICODETEXT, and the
  // clipboard closed. A failure before CF_TEXT is handed over frees both
  // blocks and leaves the clipboard open and empty; the Unicode item alone
  // failing leaves it out, and the system then makes one from CF_TEXT.
  void Place(const char* text, std::size_t n) override;

  // The window the clipboard is open for; null while it is not open.
  HWND window() const { return window_; }

 private:
  bool Open();
  void Close();

  const Win32ClipboardApi& api_;
  const InputOrigin& origin_;
  HWND window_ = nullptr;
};

// Windows has the one clipboard.
class Win32Clipboards final : public ClipboardChoice {
 public:
  Win32Clipboards(const Win32ClipboardApi& api, const InputOrigin& origin)
      : api_(api), origin_(origin) {}
  std::unique_ptr<ClipboardBackend> Choose(MessageSink& messages) override;
  const char* Usage() const override;

 private:
  const Win32ClipboardApi& api_;
  const InputOrigin& origin_;
};

}  // namespace cliptee
