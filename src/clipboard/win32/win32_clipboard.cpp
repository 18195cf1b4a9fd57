// The clipboard steps on Windows: open with a hidden window, empty, place the text, close.
#include "clipboard/win32/win32_clipboard.h"

#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include "clipboard/win32/utf8_to_utf16.h"
#include "common/failure.h"
#include "common/messages.h"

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

// An item's global block until the system has taken it.
class GlobalBlock {
 public:
  GlobalBlock(const Win32ClipboardApi& api, HGLOBAL block) : api_(api), block_(block) {}
  GlobalBlock(GlobalBlock&& other)
      : api_(other.api_),
        block_(std::exchange(other.block_, nullptr)),
        locked_(std::exchange(other.locked_, false)) {}
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  GlobalBlock& operator=(GlobalBlock&&) = delete;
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
  void Unlock() {
    if (locked_) api_.globalUnlock(block_);
    locked_ = false;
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

// The text as UTF-16 and a NUL in a block of exactly that size, unlocked
// and ready to hand over; an empty owner when it cannot be made. Programs
// that read CF_UNICODETEXT, nearly all of today's, get this rather than
// the system's conversion of CF_TEXT through the ANSI code page, which
// turns UTF-8 into mojibake. A well-formed UTF-8 text is decoded as UTF-8,
// a byte-order mark at its start left out (it marks the encoding and is no
// text; CF_TEXT keeps it). Any other text is decoded in the code page its
// bytes came in: the ANSI one, as the system's own conversion would, or the
// console's input code page when some of the input was typed at the
// console. Line ends stay LF, as in CF_TEXT.
GlobalBlock UnicodeBlock(const Win32ClipboardApi& api, const InputOrigin& origin,
                         const char* text, std::size_t n) {
  GlobalBlock none(api, nullptr);
  std::size_t bom = Utf8BomSize(text, n);
  std::optional<std::size_t> units = Utf16UnitsOfUtf8(text + bom, n - bom);
  bool utf8 = units.has_value();
  UINT codePage = CP_ACP;
  if (!utf8) {
    if (n > INT_MAX) return none;
    // GetConsoleCP gives 0 when it fails, which is CP_ACP.
    if (origin.consoleRead) codePage = api.getConsoleCP();
    int counted = api.multiByteToWideChar(codePage, 0, text, static_cast<int>(n), nullptr, 0);
    if (counted <= 0) return none;
    units = static_cast<std::size_t>(counted);
  }
  GlobalBlock block(api, api.globalAlloc(kClipboardBlockFlags, (*units + 1) * sizeof(char16_t)));
  if (block.get() == nullptr) return none;
  void* address = block.Lock();
  if (address == nullptr) return none;
  std::size_t written =
      utf8 ? DecodeUtf8(text + bom, n - bom, static_cast<char16_t*>(address), *units)
           : static_cast<std::size_t>(api.multiByteToWideChar(
                 codePage, 0, text, static_cast<int>(n), static_cast<wchar_t*>(address),
                 static_cast<int>(*units)));
  if (written != *units) return none;
  static_cast<char16_t*>(address)[*units] = u'\0';
  block.Unlock();
  return block;
}

const InputOrigin kNoConsole;

}  // namespace

const Win32ClipboardApi& RealClipboardApi() {
  static const Win32ClipboardApi api = {
      CreateWindowExA,  DestroyWindow, OpenClipboard, EmptyClipboard, CloseClipboard,
      SetClipboardData, GlobalAlloc,   GlobalLock,    GlobalUnlock,   GlobalFree,
      MultiByteToWideChar, GetConsoleCP,
  };
  return api;
}

Win32Clipboard::Win32Clipboard(const Win32ClipboardApi& api) : Win32Clipboard(api, kNoConsole) {}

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

void Win32Clipboard::Take() {
  if (!Open()) throw Failure::Clipboard(kCannotOpenClipboard);
  api_.emptyClipboard();
  Close();
  if (!Open()) throw Failure::Clipboard(kCannotOpenClipboard);
}

void Win32Clipboard::Close() {
  api_.closeClipboard();
  if (window_ != nullptr) api_.destroyWindow(window_);
  window_ = nullptr;
}

// A failure throws with the block freed on the way out.
void Win32Clipboard::Place(const char* text, std::size_t n) {
  GlobalBlock block(api_, api_.globalAlloc(kClipboardBlockFlags, n + 1));
  if (block.get() == nullptr) throw Failure::Clipboard(kGlobalAllocFailed);
  void* address = block.Lock();
  if (address == nullptr) throw Failure::Clipboard(kGlobalLockFailed);
  std::memcpy(address, text, n + 1);
  // Made before the emptying too, so that the clipboard is empty only for
  // as long as the two handovers take.
  GlobalBlock unicode = UnicodeBlock(api_, origin_, text, n);
  api_.emptyClipboard();
  if (api_.setClipboardData(CF_TEXT, block.get()) == nullptr)
    throw Failure::Clipboard(kItemNotTaken);
  block.HandOver();
  // CF_TEXT is in place whatever happens to the Unicode item: a refusal
  // of that one leaves the system's own conversion of CF_TEXT.
  if (unicode.get() != nullptr && api_.setClipboardData(CF_UNICODETEXT, unicode.get()) != nullptr)
    unicode.HandOver();
  Close();
}

std::unique_ptr<ClipboardBackend> Win32Clipboards::Choose(MessageSink&) {
  return std::make_unique<Win32Clipboard>(api_, origin_);
}

const char* Win32Clipboards::Usage() const {
  return "The text goes to the Windows clipboard as CF_TEXT (its bytes) and as\n"
         "CF_UNICODETEXT (decoded as UTF-8 if it is UTF-8, else in the code page it\n"
         "came in); the clipboard stays closed to other programs while input is read.\n";
}

}  // namespace cliptee
