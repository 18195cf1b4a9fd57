// The clipboard steps on Windows: open with a hidden window, empty, place the text, close.
#include "clipboard/win32/win32_clipboard.h"

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/win32/utf8_to_utf16.h"
#include "common/failure.h"
#include "common/message_table.h"

namespace cliptee {
namespace {

constexpr const char* kWindowClass = "ClipteeClipboardWindow";

// The window class of the hidden windows, registered at each opening (the
// system keeps the first registration and refuses the rest as already there).
// Every message gets the default handling: the item is handed over with its
// data, so there is never anything to render.
bool RegisterWindowClass(const Win32ClipboardApi& api) {
  WNDCLASSA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = api.getModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  return api.registerClassA(&windowClass) != 0 ||
         api.getLastError() == ERROR_CLASS_ALREADY_EXISTS;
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

// One input's stretch of the collected text, cut to the text; of a stretch
// the text holds as UTF-8 (a UTF-16 input), its units as they came; of a
// byte stretch, its units as UTF-8 after its byte-order mark, nullopt when
// it is no UTF-8.
struct Piece {
  const char* text;
  std::size_t size;
  TextForm form;
  std::u16string wide;
  std::size_t bom = 0;
  std::optional<std::size_t> utf8Units;
};

// The stretches the frame noted, each up to the next one's start; text
// before the first, or a text with none noted, is bytes.
std::vector<Piece> PiecesOf(const InputOrigin& origin, const char* text, std::size_t n) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  TextForm form = TextForm::Bytes;
  auto add = [&](std::size_t end) {
    if (end <= at) return;
    Piece piece{text + at, end - at, form, {}, 0, std::nullopt};
    if (HeldAsUtf8(form)) {
      piece.wide = Utf16OfHeldText(piece.text, piece.size);
    } else {
      piece.bom = Utf8BomSize(piece.text, piece.size);
      piece.utf8Units = Utf16UnitsOfUtf8(piece.text + piece.bom, piece.size - piece.bom);
    }
    pieces.push_back(std::move(piece));
  };
  for (const TextStretch& stretch : origin.stretches) {
    std::size_t start = stretch.start < n ? stretch.start : n;
    if (start < at) start = at;
    add(start);
    at = start;
    form = stretch.form;
  }
  add(n);
  return pieces;
}

bool AllBytes(const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces)
    if (HeldAsUtf8(piece.form)) return false;
  return true;
}

// What CF_TEXT holds of a stretch the text holds as UTF-8: its characters
// in the ANSI code page, as the system converts them (best fit, else '?'),
// or for typed text in the console's, where ReadFile would have given them.
// Written to out when it is not null; the size, or -1 when the system
// cannot convert them, and then the stretch goes as the text's bytes.
int AnsiOf(const Win32ClipboardApi& api, const Piece& piece, char* out, int freeSpace) {
  if (piece.wide.empty()) return 0;
  if (piece.wide.size() > INT_MAX) return -1;
  UINT codePage = piece.form == TextForm::Typed ? api.getConsoleCP() : CP_ACP;
  int size = api.wideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(piece.wide.data()),
                                     static_cast<int>(piece.wide.size()), out, freeSpace, nullptr,
                                     nullptr);
  return size > 0 ? size : -1;
}

// The size of CF_TEXT without its NUL.
std::size_t AnsiSize(const Win32ClipboardApi& api, const std::vector<Piece>& pieces) {
  std::size_t size = 0;
  for (const Piece& piece : pieces) {
    int converted = HeldAsUtf8(piece.form) ? AnsiOf(api, piece, nullptr, 0) : -1;
    size += converted >= 0 ? static_cast<std::size_t>(converted) : piece.size;
  }
  return size;
}

// Fills CF_TEXT, size bytes and the NUL: the bytes of each byte stretch as
// read, each other stretch converted (AnsiOf).
void FillAnsi(const Win32ClipboardApi& api, const std::vector<Piece>& pieces, char* out,
              std::size_t size) {
  char* end = out + size;
  for (const Piece& piece : pieces) {
    int freeSpace = end - out > INT_MAX ? INT_MAX : static_cast<int>(end - out);
    int converted = HeldAsUtf8(piece.form) ? AnsiOf(api, piece, out, freeSpace) : -1;
    if (converted >= 0) {
      out += converted;
      continue;
    }
    std::size_t copied = piece.size < static_cast<std::size_t>(end - out)
                             ? piece.size
                             : static_cast<std::size_t>(end - out);
    std::memcpy(out, piece.text, copied);
    out += copied;
  }
  *out = '\0';
}

// How the byte stretches go into the Unicode item: as UTF-8 when every one
// of them is well-formed UTF-8 (each without the byte-order mark it may
// begin with), else each in the ANSI code page, as the system's own
// conversion would. One byte stretch that is no UTF-8 sends them all there,
// as one byte does within a stretch: the run's byte inputs are taken as one
// text, which is how a run of them alone has always been decoded. The
// stretches of UTF-16 and typed input keep their characters either way.
bool BytesAreUtf8(const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces)
    if (!HeldAsUtf8(piece.form) && !piece.utf8Units) return false;
  return true;
}

// A piece's units in the Unicode item, written to out when it is not null;
// nullopt when the system cannot convert it.
std::optional<std::size_t> UnitsOf(const Win32ClipboardApi& api, bool utf8, const Piece& piece,
                                   char16_t* out, std::size_t freeSpace) {
  if (HeldAsUtf8(piece.form)) {
    if (out != nullptr && piece.wide.size() <= freeSpace)
      std::memcpy(out, piece.wide.data(), piece.wide.size() * sizeof(char16_t));
    return piece.wide.size();
  }
  if (utf8) {
    if (out == nullptr) return piece.utf8Units;
    return DecodeUtf8(piece.text + piece.bom, piece.size - piece.bom, out, freeSpace);
  }
  if (piece.size > INT_MAX) return std::nullopt;
  int units = api.multiByteToWideChar(CP_ACP, 0, piece.text,
                                      static_cast<int>(piece.size),
                                      reinterpret_cast<wchar_t*>(out),
                                      out == nullptr ? 0 : static_cast<int>(freeSpace));
  if (units <= 0) return std::nullopt;
  return static_cast<std::size_t>(units);
}

// The text as UTF-16 and a NUL in a block of exactly that size, unlocked
// and ready to hand over; an empty owner when it cannot be made. Programs
// that read CF_UNICODETEXT, nearly all of today's, get this rather than
// the system's conversion of CF_TEXT through the ANSI code page, which
// turns UTF-8 into mojibake: a UTF-16 input's stretch exactly as its units
// came, the byte stretches as BytesAreUtf8 says. Line ends stay LF, as in
// CF_TEXT.
GlobalBlock UnicodeBlock(const Win32ClipboardApi& api, const std::vector<Piece>& pieces) {
  GlobalBlock none(api, nullptr);
  bool utf8 = BytesAreUtf8(pieces);
  std::size_t units = 0;
  for (const Piece& piece : pieces) {
    std::optional<std::size_t> counted = UnitsOf(api, utf8, piece, nullptr, 0);
    if (!counted) return none;
    units += *counted;
  }
  GlobalBlock block(api, api.globalAlloc(kClipboardBlockFlags, (units + 1) * sizeof(char16_t)));
  if (block.get() == nullptr) return none;
  void* address = block.Lock();
  if (address == nullptr) return none;
  auto* out = static_cast<char16_t*>(address);
  std::size_t written = 0;
  for (const Piece& piece : pieces) {
    std::optional<std::size_t> put = UnitsOf(api, utf8, piece, out + written, units - written);
    if (!put) return none;
    written += *put;
  }
  if (written != units) return none;
  out[units] = u'\0';
  block.Unlock();
  return block;
}

const InputOrigin kNoConsole;

}  // namespace

const Win32ClipboardApi& RealClipboardApi() {
  static const Win32ClipboardApi api = {
      GetModuleHandleA, RegisterClassA, GetLastError,
      CreateWindowExA,  DestroyWindow, OpenClipboard, EmptyClipboard, CloseClipboard,
      SetClipboardData, GlobalAlloc,   GlobalLock,    GlobalUnlock,   GlobalFree,
      MultiByteToWideChar, GetConsoleCP, WideCharToMultiByte,
  };
  return api;
}

Win32Clipboard::Win32Clipboard(const Win32ClipboardApi& api) : Win32Clipboard(api, kNoConsole) {}

bool Win32Clipboard::Open() {
  if (!RegisterWindowClass(api_)) return false;
  // Never shown: no WS_VISIBLE, and nothing ever calls ShowWindow.
  HWND window = api_.createWindowExA(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, api_.getModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return false;
  // One attempt: another program holding the clipboard is the run's failure.
  if (!api_.openClipboard(window)) {
    api_.destroyWindow(window);
    return false;
  }
  window_ = window;
  return true;
}

void Win32Clipboard::Claim() {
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
  std::vector<Piece> pieces = PiecesOf(origin_, text, n);
  bool bytes = AllBytes(pieces);
  std::size_t size = bytes ? n : AnsiSize(api_, pieces);
  GlobalBlock block(api_, api_.globalAlloc(kClipboardBlockFlags, size + 1));
  if (block.get() == nullptr) throw Failure::Clipboard(kGlobalAllocFailed);
  void* address = block.Lock();
  if (address == nullptr) throw Failure::Clipboard(kGlobalLockFailed);
  if (bytes) {
    std::memcpy(address, text, n + 1);
  } else {
    FillAnsi(api_, pieces, static_cast<char*>(address), size);
  }
  // Made before the emptying too, so that the clipboard is empty only for
  // as long as the two handovers take.
  GlobalBlock unicode = UnicodeBlock(api_, pieces);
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
  return "The text goes to the Windows clipboard as CF_TEXT (its bytes; UTF-16 and\n"
         "typed input in the code page) and as CF_UNICODETEXT (UTF-16 and typed input\n"
         "as it came; bytes as UTF-8 if they are UTF-8, else in the ANSI code page);\n"
         "the clipboard stays closed to other programs while input is read.\n";
}

}  // namespace cliptee
