// The clipboard steps on Windows: open with a hidden window, empty, place CF_TEXT, close.
#include "clipboard/win32/win32_clipboard.h"

#include <cstring>

namespace cliptee {
namespace {

constexpr const char* kWindowClass = "ClipteeClipboardWindow";

// The window class of the hidden windows, registered on first use. Every
// message gets the default handling: the item is handed over with its data,
// so there is never anything to render.
bool RegisterWindowClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  registered = RegisterClassA(&windowClass) != 0 ||
               GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return registered;
}

// The item's global block until the system has taken it.
class GlobalBlock {
 public:
  GlobalBlock(const Win32ClipboardApi& api, HGLOBAL block) : api_(api), block_(block) {}
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() {
    if (block_ == nullptr) return;
    if (locked_) api_.globalUnlock(block_);
    api_.globalFree(block_);
  }

  HGLOBAL get() const { return block_; }
  void* Lock() {
    void* address = api_.globalLock(block_);
    locked_ = address != nullptr;
    return address;
  }
  // From here on the block belongs to the system: never freed, only unlocked.
  void HandOver() {
    if (locked_) api_.globalUnlock(block_);
    block_ = nullptr;
  }

 private:
  const Win32ClipboardApi& api_;
  HGLOBAL block_;
  bool locked_ = false;
};

}  // namespace

const Win32ClipboardApi& RealClipboardApi() {
  static const Win32ClipboardApi api = {
      CreateWindowExA, DestroyWindow, OpenClipboard, EmptyClipboard, CloseClipboard,
      SetClipboardData, GlobalAlloc, GlobalLock, GlobalUnlock, GlobalFree,
  };
  return api;
}

bool Win32Clipboard::Open() {
  if (!RegisterWindowClass()) return false;
  // Never shown: no WS_VISIBLE, and nothing ever calls ShowWindow.
  HWND window = api_.createWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return false;
  // One attempt: another program holding the clipboard is the run's failure.
  if (!api_.openClipboard(window)) {
    api_.destroyWindow(window);
    return false;
  }
  window_ = window;
  return true;
}

bool Win32Clipboard::Take() {
  if (!Open()) return false;
  api_.emptyClipboard();
  Close();
  return Open();
}

void Win32Clipboard::Close() {
  api_.closeClipboard();
  if (window_ != nullptr) api_.destroyWindow(window_);
  window_ = nullptr;
}

const char* Win32Clipboard::Place(const char* text, std::size_t n) {
  GlobalBlock block(api_, api_.globalAlloc(kClipboardBlockFlags, n + 1));
  if (block.get() == nullptr) return kGlobalAllocFailed;
  void* address = block.Lock();
  if (address == nullptr) return kGlobalLockFailed;
  std::memcpy(address, text, n + 1);
  api_.emptyClipboard();
  if (api_.setClipboardData(CF_TEXT, block.get()) == nullptr) return kItemNotTaken;
  block.HandOver();
  Close();
  return nullptr;
}

}  // namespace cliptee
