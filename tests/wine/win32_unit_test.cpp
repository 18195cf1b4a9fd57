// Checks of the Windows clipboard steps, their failure paths and the frame's
// start-up pieces, run under Wine: the system calls go through a recording
// table that can make any of them fail.
#include "clipboard/win32/win32_clipboard.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clipboard/clipboard_session.h"
#include "common/failure.h"
#include "common/message_table.h"
#include "frame/win32_code_page.h"
#include "frame/win32_os.h"

namespace {

using cliptee::Failure;
using cliptee::ClipboardSession;

// The session chooses its clipboard: here the one the test holds, handed
// out as a stand-in. Messages go nowhere.
class HeldClipboard final : public cliptee::ClipboardChoice, public cliptee::MessageSink {
 public:
  // Keeps only a reference, so the Win32Clipboard must outlive this object and every backend that
  // Choose hands out.
  explicit HeldClipboard(cliptee::Win32Clipboard& clipboard) : clipboard_(clipboard) {}
  // Each call gives a new StandIn over the same Win32Clipboard, so whatever backend the session
  // picks acts on the clipboard object the test inspects; the MessageSink argument is ignored.
  std::unique_ptr<cliptee::ClipboardBackend> Choose(cliptee::MessageSink&) override {
    return std::make_unique<StandIn>(clipboard_);
  }
  const char* Usage() const override { return "\n"; }
  // Drops every line, so a session's messages add nothing to the PASS and FAIL output.
  void WriteLine(const char*) override {}

 private:
  // Forwards Claim and Place and keeps no state of its own; everything it does happens in the
  // referenced Win32Clipboard.
  class StandIn final : public cliptee::ClipboardBackend {
   public:
    explicit StandIn(cliptee::Win32Clipboard& clipboard) : clipboard_(clipboard) {}
    void Claim() override { clipboard_.Claim(); }
    void Place(const char* text, std::size_t n) override { clipboard_.Place(text, n); }

   private:
    cliptee::Win32Clipboard& clipboard_;
  };
  cliptee::Win32Clipboard& clipboard_;
};

// A session over the clipboard the test holds.
struct Session {
  // held is declared before session, so it is constructed first and is ready when the session
  // receives it both as its ClipboardChoice and as its MessageSink; swapping the two members would
  // pass the session an object not yet constructed.
  explicit Session(cliptee::Win32Clipboard& clipboard) : held(clipboard), session(held, held) {}
  HeldClipboard held;
  ClipboardSession session;
};

// Turns a Failure thrown by Claim into false, so a check can treat a refused claim as a plain
// value; any other exception still propagates.
bool Taken(cliptee::Win32Clipboard& clipboard) {
  try {
    clipboard.Claim();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

// Null when the text was placed, else the failure's message.
const char* PlaceFailure(cliptee::Win32Clipboard& clipboard, const char* text, std::size_t n) {
  // Gives back the message pointer of the caught Failure, which the checks compare with strcmp
  // against the cliptee message constants.
  try {
    clipboard.Place(text, n);
    return nullptr;
  } catch (const Failure& failure) {
    return failure.message;
  }
}
using cliptee::Win32Clipboard;
using cliptee::Win32ClipboardApi;

// ---- the recording table -------------------------------------------------

struct Call {
  // The API's name, or "->" for the extra entry that carries GlobalAlloc's result.
  std::string name;
  // first and second hold the call's first two recorded arguments as integers; handles and windows
  // go through Bits so that entries can be compared with each other.
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
};

// Every field left at its default makes no call fail, so a case names only the faults it wants and
// Reset copies the whole struct in.
struct Faults {
  // The window class refused, as by a system out of classes: not already there.
  bool registerClass = false;
  bool createWindow = false;
  // The openings refused, counted from 1; 0 refuses none.
  int openClipboardFrom = 0;
  // The one allocation, and the one lock, refused, counted from 1: the
  // CF_TEXT block's is the first, the CF_UNICODETEXT block's the second.
  int globalAllocRefused = 0;
  int globalLockRefused = 0;
  // The format whose SetClipboardData is refused; 0 refuses none.
  UINT setClipboardDataRefused = 0;
  // The one MultiByteToWideChar call refused, counted from 1: the count,
  // then the conversion.
  int multiByteRefused = 0;
  // The conversion gives one unit fewer than the count said.
  bool multiByteShort = false;
};

// The log every Rec function appends to, in call order; Names, Find, AllocatedBlock, Freed and
// OnlyOwnBlocksReleased all read it.
std::vector<Call> calls;
Faults faults;
// Counts since the last Reset, compared with the 1-based numbers in faults; each one is
// incremented before the fault test, so a refused call counts too.
int openings = 0;
int allocations = 0;
int locks = 0;
int conversions = 0;
// What the fake GetConsoleCP gives.
UINT consoleCodePage = 437;
// The bytes of each block handed to SetClipboardData, as they were then:
// the system may mend a text block as it takes it.
std::vector<std::pair<UINT, std::string>> handedOver;

// Turns a handle or pointer into an integer, so that windows and blocks recorded by different
// calls can be matched.
template <typename T>
std::uintptr_t Bits(T value) {
  return (std::uintptr_t)(value);
}

// The defaults let a call with no arguments worth checking be logged by name alone.
void Record(const char* name, std::uintptr_t first = 0, std::uintptr_t second = 0) {
  calls.push_back({name, first, second});
}

// The module and the class are the program's own: recorded only when refused.
HMODULE WINAPI RecGetModuleHandleA(LPCSTR name) { return GetModuleHandleA(name); }
// With the fault set it registers nothing and leaves ERROR_NOT_ENOUGH_MEMORY as the last error,
// which the code under test then reads through RecGetLastError.
ATOM WINAPI RecRegisterClassA(const WNDCLASSA* windowClass) {
  if (!faults.registerClass) return RegisterClassA(windowClass);
  Record("RegisterClassA");
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}
DWORD WINAPI RecGetLastError() { return GetLastError(); }

HWND WINAPI RecCreateWindowExA(DWORD exStyle, LPCSTR windowClass, LPCSTR title, DWORD style,
                               int x, int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
  // The window is created before the call is logged, so the entry carries the real handle; a
  // refused creation logs a zero handle.
  HWND window = faults.createWindow
                    ? nullptr
                    : CreateWindowExA(exStyle, windowClass, title, style, x, y, width, height,
                                      parent, menu, instance, param);
  // The style goes into first so a check can test it for WS_VISIBLE, and the window goes into
  // second so later OpenClipboard and DestroyWindow entries can be matched against it.
  Record("CreateWindowExA", style, Bits(window));
  return window;
}
BOOL WINAPI RecDestroyWindow(HWND window) {
  Record("DestroyWindow", Bits(window));
  return DestroyWindow(window);
}
// Every attempt is counted, refused or not: with openClipboardFrom = 2, the first opening reaches
// the system and every later one is refused.
BOOL WINAPI RecOpenClipboard(HWND window) {
  Record("OpenClipboard", Bits(window));
  ++openings;
  return faults.openClipboardFrom != 0 && openings >= faults.openClipboardFrom
             ? FALSE
             : OpenClipboard(window);
}
BOOL WINAPI RecEmptyClipboard() {
  Record("EmptyClipboard");
  return EmptyClipboard();
}
BOOL WINAPI RecCloseClipboard() {
  Record("CloseClipboard");
  return CloseClipboard();
}
// The block's bytes are copied before SetClipboardData sees them, and even when the call is then
// refused, so handedOver shows exactly what was given.
HANDLE WINAPI RecSetClipboardData(UINT format, HANDLE block) {
  Record("SetClipboardData", format, Bits(block));
  if (const char* data = static_cast<const char*>(GlobalLock(block))) {
    handedOver.emplace_back(format, std::string(data, GlobalSize(block)));
    GlobalUnlock(block);
  }
  return faults.setClipboardDataRefused == format ? nullptr : SetClipboardData(format, block);
}
HGLOBAL WINAPI RecGlobalAlloc(UINT flags, SIZE_T size) {
  // ++allocations counts from 1, so globalAllocRefused = 2 refuses only the second allocation;
  // flags and size are logged first and the result goes on a separate "->" entry, which
  // AllocatedBlock reads.
  HGLOBAL block = ++allocations == faults.globalAllocRefused ? nullptr : GlobalAlloc(flags, size);
  calls.push_back({"GlobalAlloc", flags, size});
  calls.push_back({"->", Bits(block), 0});
  return block;
}
LPVOID WINAPI RecGlobalLock(HGLOBAL block) {
  Record("GlobalLock", Bits(block));
  // Counted from 1 in the same way as allocations; a refused lock gives null without touching the
  // block.
  return ++locks == faults.globalLockRefused ? nullptr : GlobalLock(block);
}
BOOL WINAPI RecGlobalUnlock(HGLOBAL block) {
  Record("GlobalUnlock", Bits(block));
  return GlobalUnlock(block);
}
HGLOBAL WINAPI RecGlobalFree(HGLOBAL block) {
  Record("GlobalFree", Bits(block));
  return GlobalFree(block);
}
// The capacity is logged as second, so the sizing call (null output, capacity 0) can be told apart
// from the filling call.
int WINAPI RecMultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int size,
                                  LPWSTR out, int capacity) {
  Record("MultiByteToWideChar", codePage, static_cast<std::uintptr_t>(capacity));
  // conversions counts both the sizing call and the filling call, so multiByteRefused = 1 refuses
  // the count and 2 refuses the conversion.
  if (++conversions == faults.multiByteRefused) return 0;
  int units = MultiByteToWideChar(codePage, flags, text, size, out, capacity);
  // Only a filling call that succeeded is shortened: for example, 4 converted units are reported
  // as 3, while the count call still reports 4.
  return out != nullptr && faults.multiByteShort && units > 0 ? units - 1 : units;
}
// Logged on every call, so a check can tell whether the console's code page was asked for at all.
UINT WINAPI RecGetConsoleCP() {
  Record("GetConsoleCP");
  return consoleCodePage;
}

// Passed through unchanged; it is logged only so checks can tell whether CF_TEXT was produced by a
// conversion.
int WINAPI RecWideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int size, LPSTR out,
                                  int capacity, LPCCH fallback, LPBOOL usedFallback) {
  Record("WideCharToMultiByte", codePage, static_cast<std::uintptr_t>(capacity));
  return WideCharToMultiByte(codePage, flags, text, size, out, capacity, fallback, usedFallback);
}

// The pointers are filled in by position, so their order must follow the member order of
// Win32ClipboardApi; every Win32Clipboard in these checks is built with this table.
const Win32ClipboardApi kRecording = {
    RecGetModuleHandleA,    RecRegisterClassA,   RecGetLastError,
    RecCreateWindowExA,     RecDestroyWindow,    RecOpenClipboard, RecEmptyClipboard,
    RecCloseClipboard,      RecSetClipboardData, RecGlobalAlloc,   RecGlobalLock,
    RecGlobalUnlock,        RecGlobalFree,       RecMultiByteToWideChar,
    RecGetConsoleCP,        RecWideCharToMultiByte,
};

// Restores every log and counter to its starting state and installs the given faults;
// consoleCodePage goes back to 437 so that one row's value does not carry over into the next case.
void Reset(Faults withFaults = {}) {
  calls.clear();
  faults = withFaults;
  openings = 0;
  allocations = 0;
  locks = 0;
  conversions = 0;
  consoleCodePage = 437;
  handedOver.clear();
}

// The names of the recorded calls, the allocation's result left out.
std::string Names() {
  // A space-separated list, so a whole call order can be compared with one string literal.
  std::string names;
  for (const Call& call : calls) {
    if (call.name == "->") continue;
    if (!names.empty()) names += ' ';
    names += call.name;
  }
  return names;
}

// nth counts matches from 0, so Find("X", 1) is the second X call; the result is null when there
// are fewer matches.
const Call* Find(const char* name, int nth = 0) {
  for (const Call& call : calls)
    if (call.name == name && nth-- == 0) return &call;
  return nullptr;
}

// The block the nth allocation gave, counted from 0; 0 when there is none.
std::uintptr_t AllocatedBlock(int nth = 0) {
  // Reads the "->" entry that follows the nth GlobalAlloc; the i + 1 bound keeps that entry inside
  // the log, and a refused allocation also gives 0.
  for (std::size_t i = 0; i + 1 < calls.size(); ++i)
    if (calls[i].name == "GlobalAlloc" && nth-- == 0) return calls[i + 1].first;
  return 0;
}

bool Freed(std::uintptr_t block) {
  for (const Call& call : calls)
    if (call.name == "GlobalFree" && call.first == block) return true;
  return false;
}

// Every block unlocked or freed is one that was allocated.
bool OnlyOwnBlocksReleased() {
  // Only the first two allocations count as this run's own blocks, and a zero handle fails the
  // check.
  for (const Call& call : calls) {
    if (call.name != "GlobalUnlock" && call.name != "GlobalFree") continue;
    if (call.first == 0 || (call.first != AllocatedBlock(0) && call.first != AllocatedBlock(1)))
      return false;
  }
  return true;
}

// The clipboard's CF_TEXT bytes up to and with the NUL, or "<none>".
std::string ClipboardText() {
  // Opens with no window and reads through the real clipboard rather than the recording table, so
  // nothing here lands in the log.
  if (!OpenClipboard(nullptr)) return "<not open>";
  HANDLE block = GetClipboardData(CF_TEXT);
  std::string text = "<none>";
  if (block != nullptr) {
    const char* data = static_cast<const char*>(GlobalLock(block));
    // The whole block is taken, NUL included, which is why the expectations compare against text
    // plus '\0'.
    text.assign(data, GlobalSize(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

// The clipboard's CF_UNICODETEXT units, the whole block, or u"<none>".
std::u16string ClipboardUnicode() {
  // Reads the whole block as in ClipboardText; its length is GlobalSize halved, so the closing NUL
  // unit is part of the result.
  if (!OpenClipboard(nullptr)) return u"<not open>";
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  std::u16string text = u"<none>";
  if (block != nullptr) {
    const char16_t* data = static_cast<const char16_t*>(GlobalLock(block));
    text.assign(data, GlobalSize(block) / sizeof(char16_t));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

// Adds the closing unit so that an expectation compares with a whole block: u"ab" becomes three
// units.
std::u16string WithNul(const char16_t* units) { return std::u16string(units) + u'\0'; }

// The units of the CF_UNICODETEXT block as it was handed over, or u"<none>".
std::u16string HandedOverUnicode() {
  // Takes the first CF_UNICODETEXT entry in handedOver; an odd trailing byte is dropped by the
  // division.
  for (const auto& [format, bytes] : handedOver) {
    if (format != CF_UNICODETEXT) continue;
    std::u16string units(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(char16_t));
    return units;
  }
  return u"<none>";
}

// ---- checks --------------------------------------------------------------

int passed = 0;
int failed = 0;
// Holds the first failing description of the running test and nothing else; Run clears it before
// each test.
std::string currentFailure;

void Check(bool condition, const std::string& what) {
  // Later failures do not overwrite the first one, so a consequence does not hide its cause; the
  // test keeps running after a failed check.
  if (!condition && currentFailure.empty()) currentFailure = what;
}

// Each test runs in turn, gets one PASS or FAIL line on standard output, and adds one to passed or
// failed.
void Run(const char* name, void (*test)()) {
  currentFailure.clear();
  test();
  // Whatever a failed check left open must not spoil the next one.
  if (GetOpenClipboardWindow() != nullptr) CloseClipboard();
  std::string line = currentFailure.empty() ? std::string("PASS ") + name
                                            : std::string("FAIL ") + name + ": " + currentFailure;
  line += "\n";
  (currentFailure.empty() ? passed : failed)++;
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
            &written, nullptr);
}

void SessionStepsInOrder() {
  Reset();
  Win32Clipboard platform(kRecording);
  Session over(platform);
  ClipboardSession& session = over.session;
  // Building the platform and the session must not touch the system yet.
  Check(calls.empty(), "creating the session made a call");
  session.Empty();
  session.Hold();
  session.PutText("a\nb\n");
  session.Release();
  // Empty opens and closes its own window at once; Hold makes a second window that stays open
  // until Release. PutText allocates and locks both blocks before emptying, and unlocks the
  // Unicode block before the CF_TEXT handover and the CF_TEXT block only after it.
  const std::string steps =
      "CreateWindowExA OpenClipboard EmptyClipboard CloseClipboard DestroyWindow "
      "CreateWindowExA OpenClipboard GlobalAlloc GlobalLock GlobalAlloc GlobalLock "
      "GlobalUnlock EmptyClipboard SetClipboardData GlobalUnlock SetClipboardData "
      "CloseClipboard DestroyWindow";
  Check(Names() == steps, "calls: " + Names());
  // The calls looked at below are there only with these steps.
  if (Names() != steps) return;
  const Call* firstWindow = Find("CreateWindowExA", 0);
  const Call* secondWindow = Find("CreateWindowExA", 1);
  // The recorded style of each window must not carry WS_VISIBLE.
  Check((firstWindow->first & WS_VISIBLE) == 0 && (secondWindow->first & WS_VISIBLE) == 0,
        "a window was made visible");
  Check(Find("OpenClipboard", 0)->first == firstWindow->second &&
            Find("DestroyWindow", 0)->first == firstWindow->second,
        "the emptying did not open and destroy its own window");
  Check(Find("OpenClipboard", 1)->first == secondWindow->second &&
            Find("DestroyWindow", 1)->first == secondWindow->second,
        "the holding did not open and destroy its own window");
  const Call* alloc = Find("GlobalAlloc");
  // "a\nb\n" has n = 4, so the CF_TEXT block is 4 + 1 = 5 bytes; the flags expected are 0x2002.
  Check(alloc->first == 0x2002 && alloc->second == 5, "GlobalAlloc not 0x2002 with n + 1");
  const Call* wideAlloc = Find("GlobalAlloc", 1);
  // The same four characters give four UTF-16 units plus a NUL unit: (4 + 1) * 2 = 10 bytes.
  Check(wideAlloc->first == 0x2002 && wideAlloc->second == 10,
        "the Unicode block is not 0x2002 with two bytes for each unit and the NUL");
  const Call* set = Find("SetClipboardData");
  Check(set->first == CF_TEXT && set->second == AllocatedBlock(),
        "SetClipboardData not CF_TEXT with the block");
  const Call* setWide = Find("SetClipboardData", 1);
  Check(setWide->first == CF_UNICODETEXT && setWide->second == AllocatedBlock(1),
        "SetClipboardData not CF_UNICODETEXT with the second block");
  // The first unlock is of the Unicode block, made as soon as it is filled; the CF_TEXT block is
  // unlocked only after its handover.
  Check(Find("GlobalUnlock", 0)->first == AllocatedBlock(1) &&
            Find("GlobalUnlock", 1)->first == AllocatedBlock(),
        "the blocks were not unlocked, the Unicode one as soon as it was filled");
  Check(Find("GlobalFree") == nullptr, "a handed-over block was freed");
  // The text is valid UTF-8, so it is decoded without any code page and without asking for the
  // console's one.
  Check(Find("MultiByteToWideChar") == nullptr && Find("GetConsoleCP") == nullptr,
        "UTF-8 decoded through a code page");
  // Read through the real clipboard after Release, so the data is still there once both windows
  // are gone.
  Check(ClipboardText() == std::string("a\nb\n\0", 5), "clipboard does not hold the text");
  Check(HandedOverUnicode() == WithNul(u"a\nb\n"), "the Unicode block handed over is wrong");
  Check(ClipboardUnicode() == WithNul(u"a\nb\n"), "clipboard does not hold the Unicode text");
  Check(platform.window() == nullptr, "a window is left after the release");
}

void EmptyTextIsOneNul() {
  // An empty text still gets both blocks: 0 + 1 = 1 byte for CF_TEXT and (0 + 1) * 2 = 2 bytes for
  // the Unicode block.
  Reset();
  Win32Clipboard platform(kRecording);
  Session over(platform);
  ClipboardSession& session = over.session;
  session.Empty();
  session.Hold();
  session.PutText("");
  session.Release();
  Check(Find("GlobalAlloc") != nullptr && Find("GlobalAlloc")->second == 1,
        "the block of an empty text is not one byte");
  Check(Find("GlobalAlloc", 1) != nullptr && Find("GlobalAlloc", 1)->second == 2,
        "the Unicode block of an empty text is not one NUL unit");
  Check(ClipboardText() == std::string("\0", 1), "clipboard does not hold the empty text");
  Check(HandedOverUnicode() == WithNul(u""), "the Unicode block handed over is no empty text");
  Check(ClipboardUnicode() == WithNul(u""), "the Unicode item is not the empty text");
}

void BytesAboveAsciiUnchanged() {
  Reset();
  // Uses Claim and Place directly, with no session in between.
  Win32Clipboard platform(kRecording);
  const char text[] = "\x83\x5C\xFF\x80\n";
  Check(Taken(platform), "not taken");
  Check(PlaceFailure(platform, text, 5) == nullptr, "not placed");
  // The array holds 5 bytes plus its own NUL, so the clipboard must hold exactly those 6 bytes.
  Check(ClipboardText() == std::string(text, 6), "the bytes changed on the clipboard");
}

// A failure between the allocation and the handover of CF_TEXT: the named
// line, both blocks freed (never after a handover), and the clipboard left
// open and empty.
struct PlaceFailureCase {
  const char* name;
  Faults faults;
  const char* message;
  // The expected call names from the failing PutText onwards; Reset clears the log of the
  // session's earlier calls before PutText runs.
  const char* callsAfterOpen;
};

// A first allocation that fails leaves nothing to free; a failed lock frees its one block; a
// refused CF_TEXT handover comes after the emptying and frees both blocks, one after each unlock.
const PlaceFailureCase kPlaceFailures[] = {
    {"GlobalAlloc fails", {.globalAllocRefused = 1}, cliptee::kGlobalAllocFailed, "GlobalAlloc"},
    {"GlobalLock fails", {.globalLockRefused = 1}, cliptee::kGlobalLockFailed,
     "GlobalAlloc GlobalLock GlobalFree"},
    {"SetClipboardData refuses CF_TEXT", {.setClipboardDataRefused = CF_TEXT},
     cliptee::kItemNotTaken,
     "GlobalAlloc GlobalLock GlobalAlloc GlobalLock GlobalUnlock EmptyClipboard "
     "SetClipboardData GlobalFree GlobalUnlock GlobalFree"},
};

void PlaceFailures() {
  for (const PlaceFailureCase& c : kPlaceFailures) {
    std::string what = std::string(c.name) + ": ";
    // Something on the clipboard before, which the holding's emptying removes.
    Reset();
    Win32Clipboard platform(kRecording);
    Session over(platform);
  ClipboardSession& session = over.session;
    session.Empty();
    session.Hold();
    // Saved so the check can compare the clipboard's owner with the window Hold made, and so that
    // window can be destroyed at the end.
    HWND held = platform.window();
    // Reset a second time, so the log and the 1-based counters start at PutText; allocation 1 is
    // then that call's CF_TEXT block.
    Reset(c.faults);
    const char* thrown = nullptr;
    try {
      session.PutText("some text\n");
    } catch (const Failure& failure) {
      thrown = failure.message;
    }
    Check(thrown != nullptr && std::strcmp(thrown, c.message) == 0, what + "wrong message");
    Check(Names() == c.callsAfterOpen, what + "calls: " + Names());
    // Only a block that was actually allocated is looked up; a refused allocation leaves 0, which
    // has nothing to free.
    for (int nth = 0; nth < 2; ++nth)
      if (AllocatedBlock(nth) != 0)
        Check(Freed(AllocatedBlock(nth)), what + "a block was not freed");
    Check(OnlyOwnBlocksReleased(), what + "another block unlocked or freed");
    // A failed placing leaves the clipboard open by the held window.
    Check(GetOpenClipboardWindow() == held, what + "the clipboard was not left open");
    Check(CountClipboardFormats() == 0, what + "the clipboard is not empty");
    // The faults are cleared first, then the clipboard and window left by the failed placing are
    // closed with direct system calls rather than through the session.
    faults = {};
    CloseClipboard();
    DestroyWindow(held);
  }
}

// What the two items hold. Of bytes, the Unicode item has UTF-8 decoded as
// UTF-8, anything else in the ANSI code page, and CF_TEXT the bytes; of a
// stretch the text holds as UTF-8 (UTF-16 or typed input), the Unicode item
// has its units as they came, CF_TEXT their bytes in the code page.
using cliptee::TextForm;
using cliptee::TextStretch;

struct UnicodeCase {
  const char* name;
  std::string text;
  const char16_t* unicode;
  // Where the ANSI code page is 932 and the decode differs from 1252's.
  const char16_t* unicodeUnder932 = nullptr;
  // Bytes that are no text under 932: the row counts under 1252 alone.
  bool under1252Only = false;
  // Each TextStretch gives an offset into text and the form of the input that starts there; for
  // example, two inputs of a three-byte mark plus "a\n" start at offsets 0 and 5, and the next
  // input at 10.
  std::vector<TextStretch> stretches = {};
  // CF_TEXT without its NUL where it is not the text's bytes, under 1252
  // and where it differs, under 932.
  const char* ansi = nullptr;
  // ansi left null means CF_TEXT must be the text's own bytes.
  const char* ansiUnder932 = nullptr;
  // What RecGetConsoleCP gives for this row; 0 makes the console's code page unknown.
  UINT consoleCodePage = 437;
  // The code page MultiByteToWideChar is asked for; -1 where it is not called.
  long codePage = -1;
};

// The rows use designated initializers, which must follow the member order of UnicodeCase; a row
// can leave out any trailing or middle member it does not need.
const UnicodeCase kUnicodeCases[] = {
    {.name = "ASCII", .text = "plain\ttext\n", .unicode = u"plain\ttext\n"},
    {.name = "UTF-8 of one to four bytes",
     .text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\n",
     .unicode = u"a\u00E9\u65E5\U0001F600\n"},
    {.name = "a byte-order mark at the start left out", .text = "\xEF\xBB\xBFhi\n",
     .unicode = u"hi\n"},
    {.name = "a byte-order mark further on kept", .text = "hi\n\xEF\xBB\xBF\n",
     .unicode = u"hi\n\uFEFF\n"},
    {.name = "a byte-order mark alone", .text = "\xEF\xBB\xBF", .unicode = u""},
    {.name = "not UTF-8: the ANSI code page", .text = "\x83\x5C\xB1\n",
     .unicode = u"\u0192\\\u00B1\n", .unicodeUnder932 = u"\u30BD\uFF71\n", .codePage = CP_ACP},
    {.name = "UTF-8 but for its last byte: the ANSI code page", .text = "\xC3\xA9\xB1",
     .unicode = u"\u00C3\u00A9\u00B1", .unicodeUnder932 = u"\uFF83\uFF69\uFF71",
     .codePage = CP_ACP},
    {.name = "a surrogate's form is no UTF-8", .text = "\xED\xA0\x80",
     .unicode = u"\u00ED\u00A0\u20AC", .under1252Only = true, .codePage = CP_ACP},
    {.name = "a lone low surrogate's form is no UTF-8", .text = "\xED\xBF\xBF",
     .unicode = u"\u00ED\u00BF\u00BF", .under1252Only = true, .codePage = CP_ACP},
    {.name = "a lone overlong form is no UTF-8", .text = "\xC0\xAF",
     .unicode = u"\u00C0\u00AF", .under1252Only = true, .codePage = CP_ACP},
    {.name = "each input's byte-order mark left out",
     .text = "\xEF\xBB\xBF" "a\n\xEF\xBB\xBF" "b\n\xEF\xBB\xBF",
     .unicode = u"a\nb\n",
     .stretches = {{0, TextForm::Bytes}, {5, TextForm::Bytes}, {10, TextForm::Bytes}}},
    {.name = "a UTF-16 input: its units, CF_TEXT in the ANSI code page",
     .text = "\xE6\x97\xA5 \xC3\xA9\n", .unicode = u"\u65E5 \u00E9\n",
     .stretches = {{0, TextForm::Utf16Le}}, .ansi = "? \xE9\n",
     .ansiUnder932 = "\x93\xFA e\n"},
    {.name = "a UTF-16 input: a surrogate without its partner",
     .text = "\xED\xA0\x80x\xF0\x9F\x98\x80\n", .unicode = u"\xD800x\U0001F600\n",
     .stretches = {{0, TextForm::Utf16Be}}, .ansi = "?x??\n"},
    {.name = "UTF-8 bytes, then a UTF-16 input",
     .text = "caf\xC3\xA9\n\xE6\x97\xA5\n", .unicode = u"caf\u00E9\n\u65E5\n",
     .stretches = {{0, TextForm::Bytes}, {6, TextForm::Utf16Le}},
     .ansi = "caf\xC3\xA9\n?\n", .ansiUnder932 = "caf\xC3\xA9\n\x93\xFA\n"},
    {.name = "ANSI bytes beside a UTF-16 input: the bytes in the ANSI code page",
     .text = "\xB1\n\xE6\x97\xA5\n\xB1\n", .unicode = u"\u00B1\n\u65E5\n\u00B1\n",
     .unicodeUnder932 = u"\uFF71\n\u65E5\n\uFF71\n",
     .stretches = {{0, TextForm::Bytes}, {2, TextForm::Utf16Le}, {6, TextForm::Bytes}},
     .ansi = "\xB1\n?\n\xB1\n", .ansiUnder932 = "\xB1\n\x93\xFA\n\xB1\n",
     .codePage = CP_ACP},
    {.name = "typed at the console: CF_TEXT in the console's code page",
     .text = "na\xC3\xAFve caf\xC3\xA9 \xE6\x97\xA5\n", .unicode = u"na\u00EFve caf\u00E9 \u65E5\n",
     .stretches = {{0, TextForm::Typed}}, .ansi = "na\x8Bve caf\x82 ?\n",
     .consoleCodePage = 437},
    {.name = "typed, the console's code page unknown: the ANSI one",
     .text = "caf\xC3\xA9\n", .unicode = u"caf\u00E9\n", .under1252Only = true,
     .stretches = {{0, TextForm::Typed}}, .ansi = "caf\xE9\n", .consoleCodePage = 0},
    {.name = "a stretch past the text's end counts for nothing", .text = "ab\n",
     .unicode = u"ab\n", .stretches = {{0, TextForm::Bytes}, {9, TextForm::Utf16Le}}},
};

// True when any stretch is typed input, the one case where the console's code page is asked for.
bool AnyTyped(const std::vector<TextStretch>& stretches) {
  for (const TextStretch& stretch : stretches)
    if (stretch.form == TextForm::Typed) return true;
  return false;
}

void UnicodeItems() {
  for (const UnicodeCase& c : kUnicodeCases) {
    // Rows marked under1252Only are skipped entirely unless the system's ANSI code page is 1252.
    if (c.under1252Only && GetACP() != 1252) continue;
    bool under932 = GetACP() == 932;
    std::string what = std::string(c.name) + ": ";
    std::u16string expected =
        WithNul(under932 && c.unicodeUnder932 != nullptr ? c.unicodeUnder932 : c.unicode);
    // The row's ansi, else its 932 variant where the code page is 932, else the text's bytes
    // unchanged.
    std::string ansi = c.ansi == nullptr                          ? c.text
                       : under932 && c.ansiUnder932 != nullptr ? c.ansiUnder932
                                                                : c.ansi;
    Reset();
    consoleCodePage = c.consoleCodePage;
    // Every stretch of the row goes to the Win32Clipboard as its input origin.
    cliptee::InputOrigin origin{.stretches = c.stretches};
    Win32Clipboard platform(kRecording, origin);
    Check(Taken(platform), what + "not taken");
    Check(PlaceFailure(platform, c.text.data(), c.text.size()) == nullptr, what + "not placed");
    Check(ClipboardText() == ansi + '\0', what + "wrong CF_TEXT: " + ClipboardText());
    const Call* ansiAlloc = Find("GlobalAlloc", 0);
    // The CF_TEXT block is exactly its bytes plus a NUL, even when they were produced by a
    // conversion and differ in length from the text.
    Check(ansiAlloc != nullptr && ansiAlloc->second == ansi.size() + 1,
          what + "the CF_TEXT block is not the size of its bytes and the NUL");
    Check(HandedOverUnicode() == expected, what + "wrong Unicode block handed over");
    Check(ClipboardUnicode() == expected, what + "wrong CF_UNICODETEXT");
    const Call* wideAlloc = Find("GlobalAlloc", 1);
    // expected already holds the NUL, so its size in units times two is the block's size.
    Check(wideAlloc != nullptr && wideAlloc->second == expected.size() * sizeof(char16_t),
          what + "the Unicode block is not the size of its units and the NUL");
    const Call* count = Find("MultiByteToWideChar", 0);
    const Call* convert = Find("MultiByteToWideChar", 1);
    // A row with no code page must not decode through one at all.
    if (c.codePage < 0) {
      Check(count == nullptr, what + "decoded through a code page");
    } else if (c.stretches.size() <= 1) {
      Check(count != nullptr && convert != nullptr && count->first == UINT(c.codePage) &&
                convert->first == UINT(c.codePage) && count->second == 0 &&
                convert->second == expected.size() - 1,
            what + "not counted, then converted into the counted space, in its code page");
    } else {
      // With several stretches only the first call's code page is checked, since the number of
      // calls depends on the stretches.
      Check(count != nullptr && count->first == UINT(c.codePage), what + "not the ANSI code page");
    }
    // CF_TEXT goes through WideCharToMultiByte only where it differs from the bytes and stretches
    // are given.
    bool converted = c.ansi != nullptr && !c.stretches.empty();
    Check((Find("WideCharToMultiByte") != nullptr) == converted,
          what + "CF_TEXT converted without need, or not converted");
    Check((Find("GetConsoleCP") != nullptr) == AnyTyped(c.stretches),
          what + "the console's code page asked for without need, or not asked for");
  }
}

// The Unicode block failing alone: CF_TEXT is placed and the run goes on,
// the block freed unless handed over, the system's conversion of CF_TEXT
// left to the programs that ask for CF_UNICODETEXT.
struct UnicodeFailureCase {
  const char* name;
  Faults faults;
  // The expected call names from Place onwards, up to and including the closing of the clipboard
  // and the destruction of the window.
  const char* calls;
  // Whether the Unicode block, allocation 1, must have been freed.
  bool unicodeFreed;
};

// In every case CF_TEXT is still handed over; when SetClipboardData refuses the Unicode block, it
// is freed only after the clipboard is closed and the window destroyed.
const UnicodeFailureCase kUnicodeFailures[] = {
    {"its count fails", {.multiByteRefused = 1},
     "GlobalAlloc GlobalLock MultiByteToWideChar EmptyClipboard SetClipboardData "
     "GlobalUnlock CloseClipboard DestroyWindow", false},
    {"its GlobalAlloc fails", {.globalAllocRefused = 2},
     "GlobalAlloc GlobalLock MultiByteToWideChar GlobalAlloc EmptyClipboard "
     "SetClipboardData GlobalUnlock CloseClipboard DestroyWindow", false},
    {"its GlobalLock fails", {.globalLockRefused = 2},
     "GlobalAlloc GlobalLock MultiByteToWideChar GlobalAlloc GlobalLock GlobalFree "
     "EmptyClipboard SetClipboardData GlobalUnlock CloseClipboard DestroyWindow", true},
    {"its conversion falls short", {.multiByteShort = true},
     "GlobalAlloc GlobalLock MultiByteToWideChar GlobalAlloc GlobalLock MultiByteToWideChar "
     "GlobalUnlock GlobalFree EmptyClipboard SetClipboardData GlobalUnlock CloseClipboard "
     "DestroyWindow", true},
    {"SetClipboardData refuses it", {.setClipboardDataRefused = CF_UNICODETEXT},
     "GlobalAlloc GlobalLock MultiByteToWideChar GlobalAlloc GlobalLock MultiByteToWideChar "
     "GlobalUnlock EmptyClipboard SetClipboardData GlobalUnlock SetClipboardData "
     "CloseClipboard DestroyWindow GlobalFree", true},
};

void UnicodeFailures() {
  // Not UTF-8, so that the code page's conversion is on the way too.
  const std::string text = "\x83\x5C\xB1\n";
  // The units the system itself is expected to make from CF_TEXT, chosen by the ANSI code page;
  // the trailing NUL is added to match a whole block.
  const std::u16string systems =
      WithNul(GetACP() == 932 ? u"\u30BD\uFF71\n" : u"\u0192\\\u00B1\n");
  for (const UnicodeFailureCase& c : kUnicodeFailures) {
    std::string what = std::string(c.name) + ": ";
    Reset();
    Win32Clipboard platform(kRecording);
    Check(Taken(platform), what + "not taken");
    // Reset after the claim so the log and counters begin at Place, where the case's fault is
    // meant to hit.
    Reset(c.faults);
    Check(PlaceFailure(platform, text.data(), text.size()) == nullptr, what + "the run fails");
    faults = {};
    Check(Names() == c.calls, what + "calls: " + Names());
    // The CF_TEXT block was handed over, so it must never be freed here.
    Check(!Freed(AllocatedBlock(0)), what + "CF_TEXT's block freed");
    Check(Freed(AllocatedBlock(1)) == c.unicodeFreed,
          what + "the Unicode block kept or freed wrongly");
    Check(OnlyOwnBlocksReleased(), what + "another block unlocked or freed");
    // A bare Place after Claim closes the clipboard and destroys its window itself, as the last
    // calls of each expected list show.
    Check(GetOpenClipboardWindow() == nullptr && platform.window() == nullptr,
          what + "the clipboard was left open");
    Check(ClipboardText() == text + '\0', what + "CF_TEXT is not the bytes");
    // Without a Unicode block of its own, the clipboard must give the system's conversion of
    // CF_TEXT.
    Check(ClipboardUnicode() == systems, what + "not the system's conversion");
  }
}

// Each opening is tried once; its window goes with a refusal. Refused at the
// emptying, nothing has changed; refused at the holding, the clipboard has
// been emptied and stays so.
struct RefusalCase {
  const char* name;
  // The 1-based opening from which every later opening is refused.
  int refusedFrom;
  const char* calls;
  bool emptied;
};

// Refusing from opening 1 stops the emptying; refusing from opening 2 lets the emptying through
// and stops the holding, so the text placed before is gone.
const RefusalCase kRefusals[] = {
    {"the emptying refused", 1, "CreateWindowExA OpenClipboard DestroyWindow", false},
    {"the holding refused", 2,
     "CreateWindowExA OpenClipboard EmptyClipboard CloseClipboard DestroyWindow "
     "CreateWindowExA OpenClipboard DestroyWindow",
     true},
};

void RefusedOpenings() {
  for (const RefusalCase& c : kRefusals) {
    std::string what = std::string(c.name) + ": ";
    Reset();
    // Something on the clipboard before, to tell whether it was emptied.
    Win32Clipboard before(kRecording);
    // Places text from a separate platform so the check can tell afterwards whether the session
    // emptied the clipboard.
    Check(Taken(before) && PlaceFailure(before, "before\n", 7) == nullptr, what + "no text before");
    calls.clear();
    faults = {.openClipboardFrom = c.refusedFrom};
    // openings is reset so that refusedFrom counts from the session's first opening, not from the
    // one made by the placing above.
    openings = 0;
    Win32Clipboard platform(kRecording);
    Session over(platform);
  ClipboardSession& session = over.session;
    const char* thrown = nullptr;
    try {
      session.Empty();
      session.Hold();
    } catch (const Failure& failure) {
      thrown = failure.message;
    }
    faults = {};
    Check(thrown != nullptr && std::strcmp(thrown, cliptee::kCannotOpenClipboard) == 0,
          what + "no refusal");
    // A refused opening must leave the session not holding the clipboard.
    Check(!session.held(), what + "held after a refused opening");
    Check(Names() == c.calls, what + "calls: " + Names());
    // Each opening has its own window, so the refused opening n used window n - 1 counted from 0;
    // that window must be the last thing destroyed.
    const Call* last = Find("CreateWindowExA", c.refusedFrom - 1);
    Check(last != nullptr && calls.back().name == "DestroyWindow" &&
              calls.back().first == last->second,
          what + "the window made for the refused opening was not destroyed");
    Check(GetOpenClipboardWindow() == nullptr, what + "the clipboard was left open");
    Check((ClipboardText() == "<none>") == c.emptied, what + "the clipboard holds " + ClipboardText());
  }
}

void NoWindowNoOpening() {
  // With window creation refused, Claim fails after that one call and never reaches OpenClipboard.
  Reset({.createWindow = true});
  Win32Clipboard platform(kRecording);
  Check(!Taken(platform), "taken without a window");
  Check(Names() == "CreateWindowExA", "calls: " + Names());
}

// Registered once already by the cases before: each opening asks again, so
// that a refusal is seen whenever it comes.
void NoWindowClassNoWindow() {
  // Registration succeeds without being logged, so with the fault the log holds only
  // RegisterClassA and no window is attempted.
  Reset({.registerClass = true});
  Win32Clipboard platform(kRecording);
  Check(!Taken(platform), "taken without a window class");
  Check(Names() == "RegisterClassA", "calls: " + Names());
}

struct ModesCase {
  const char* name;
  std::vector<unsigned char> table;
  // The text mode expected for standard input, output and error.
  bool in, out, err;
};

std::vector<unsigned char> Table(std::uint32_t count, std::vector<unsigned char> flags,
                                 std::size_t stray = 0) {
  // A table with 4-byte handles: 4 count bytes, one flag per handle, and 4 filler bytes of 0xAB
  // per handle, plus any stray bytes; three handles give 4 + 5 * 3 = 19 bytes.
  std::vector<unsigned char> table(4 + 5 * flags.size() + stray, 0xAB);
  // The count is written little-endian and may differ from the number of flags, so a case can give
  // a count that does not fit.
  for (std::size_t i = 0; i < 4; ++i) table[i] = static_cast<unsigned char>(count >> (8 * i));
  for (std::size_t i = 0; i < flags.size(); ++i) table[4 + i] = flags[i];
  return table;
}

void InheritedHandleTable() {
  // Where a table is not used, all three handles are expected in text mode; a flag with 0x80 set
  // (0x81, 0xC1) means text and 0x01 or 0x09 does not. With 12 stray bytes the size is 31, that of
  // three 8-byte handles, which is expected to be ignored as well.
  const ModesCase cases[] = {
      {"no table", {}, true, true, true},
      {"all binary", Table(3, {0x01, 0x01, 0x01}), false, false, false},
      {"text flag with others set", Table(3, {0x81, 0x09, 0xC1}), true, false, true},
      {"only stdin covered", Table(1, {0x01}), false, true, true},
      {"more handles than three", Table(5, {0x81, 0x01, 0x81, 0x01, 0x01}), true, false, true},
      {"one byte too many", Table(3, {0x01, 0x01, 0x01}, 1), true, true, true},
      {"eight-byte handles", Table(3, {0x01, 0x01, 0x01}, 12), true, true, true},
      {"count zero", Table(0, {}), true, true, true},
      {"shorter than a count", {0x01, 0x00}, true, true, true},
  };
  for (const ModesCase& c : cases) {
    cliptee::StandardModes modes = cliptee::ModesFromInheritedTable(
        c.table.size(), c.table.empty() ? nullptr : c.table.data());
    Check(modes.text[0] == c.in && modes.text[1] == c.out && modes.text[2] == c.err,
          std::string(c.name) + ": wrong modes");
  }
}

// Records what the frame writes to standard error.
class RecordingOs final : public cliptee::Os {
 public:
  // Each write is kept as "handle:bytes", so checks can compare both the target and the text.
  std::vector<std::string> writes;

  cliptee::Handle StdIn() override { return 0; }
  cliptee::Handle StdOut() override { return 1; }
  cliptee::Handle StdErr() override { return 2; }
  bool InTextMode(cliptee::Handle) override { return true; }
  bool ReadMayWait(cliptee::Handle) override { return false; }
  cliptee::ReadResult Read(cliptee::Handle, void*, std::size_t) override {
    return {cliptee::ReadStatus::End, 0};
  }
  // Every write succeeds and is recorded; the other members give fixed answers that these checks
  // do not depend on.
  bool Write(cliptee::Handle h, const void* data, std::size_t size) override {
    writes.push_back(std::to_string(h) + ":" +
                     std::string(static_cast<const char*>(data), size));
    return true;
  }
  cliptee::OpenResult OpenForReading(const char*) override {
    return {cliptee::OpenStatus::Failed, 0};
  }
  void Close(cliptee::Handle) override {}
  void* Allocate(std::size_t) override { return nullptr; }
  void Free(void*) override {}
  bool WriteUtf8(cliptee::Handle, const char*, std::size_t) override { return true; }
  bool SlashStartsPaths() override { return false; }
  // Really ends the process rather than recording the call.
  [[noreturn]] void Terminate(unsigned status) override { ExitProcess(status); }
};

// A code-page reader that fails, to drive the message path.
bool NoCodePage(cliptee::CodePageInfo&) { return false; }
bool ShiftJis(cliptee::CodePageInfo& info) {
  // The byte ranges are pairs of inclusive bounds, ended by the zero bytes the array is padded
  // with.
  info.maxCharSize = 2;
  const unsigned char ranges[12] = {0x81, 0x9F, 0xE0, 0xFC};
  std::memcpy(info.leadBytes, ranges, 12);
  return true;
}
bool SingleByteWithRanges(cliptee::CodePageInfo& info) {
  // Ranges are given but maxCharSize is 1, and the check expects them to be ignored.
  info.maxCharSize = 1;
  const unsigned char ranges[12] = {0x81, 0x9F};
  std::memcpy(info.leadBytes, ranges, 12);
  return true;
}

void LeadBytesFromCodePage() {
  RecordingOs os;
  cliptee::LeadByteTable table = cliptee::LeadBytesOfAnsiCodePage(os, NoCodePage);
  bool anySet = false;
  for (bool flag : table.lead) anySet = anySet || flag;
  Check(!anySet, "a flag is set without a code page");
  // The failure goes to handle 2 as three separate writes: a line break, the message, and another
  // line break.
  Check(os.writes ==
            std::vector<std::string>{
                "2:\r\n", "2:Error: system code page access failure; MBCS table not initialized",
                "2:\r\n"},
        "the code page failure was not written as the frame writes");

  os.writes.clear();
  table = cliptee::LeadBytesOfAnsiCodePage(os, ShiftJis);
  Check(os.writes.empty(), "a message with a code page");
  for (int b = 0; b < 256; ++b) {
    // Exactly the bytes inside the two ranges must be flagged, bounds included.
    bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    Check(table.lead[b] == lead, "wrong flag for byte " + std::to_string(b));
  }

  table = cliptee::LeadBytesOfAnsiCodePage(os, SingleByteWithRanges);
  anySet = false;
  for (bool flag : table.lead) anySet = anySet || flag;
  Check(!anySet, "a single-byte code page gave lead bytes");
}

void SystemCodePageIsRead() {
  cliptee::CodePageInfo info;
  Check(cliptee::ReadAnsiCodePage(info), "the system's code page was not read");
  // Only under code page 932 is more than success checked: two bytes at most per character, with a
  // first range starting at 0x81.
  Check(GetACP() != 932 || (info.maxCharSize == 2 && info.leadBytes[0] == 0x81),
        "code page 932 without its lead bytes");
}

// A message with a name of any length goes into a file or a pipe in the
// ANSI code page, as the system converts the whole of it: no piece is cut
// inside a character, and a lone surrogate of a name is no reason to give
// up the conversion.
void LongLineInTheAnsiCodePage() {
  std::string utf8 = "xy";
  std::wstring wide = L"xy";
  // 700 repetitions give 2100 three-byte characters, 6300 bytes, before the tail with the emoji
  // and the lone surrogate.
  for (int i = 0; i < 700; ++i) {
    utf8 += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    wide += L"\x65E5\x672C\x8A9E";
  }
  utf8 += "\xF0\x9F\x98\x80 a\xED\xA0\x80.txt cannot open!\r\n";  // an emoji, a lone surrogate
  wide += L"\xD83D\xDE00 a\xD800.txt cannot open!\r\n";
  // The expected bytes are the system's own conversion of the same text given as UTF-16, done as
  // one call.
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string expected(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), expected.data(), size,
                      nullptr, nullptr);

  wchar_t folder[MAX_PATH];
  wchar_t name[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"msg", 0, name);
  // Opened with no sharing and deleted on close, so closing the handle also removes the file.
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "no file to write to");
  if (file == INVALID_HANDLE_VALUE) return;
  cliptee::InputOrigin origin;
  cliptee::Win32Os os(origin);
  Check(os.WriteUtf8(reinterpret_cast<cliptee::Handle>(file), utf8.data(), utf8.size()),
        "the write failed");
  // 16 bytes larger than expected, so extra output shows up as a size mismatch instead of being
  // cut off.
  std::string got(expected.size() + 16, '\0');
  DWORD read = 0;
  // The write left the file pointer at the end; reading starts again from the beginning.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ReadFile(file, got.data(), static_cast<DWORD>(got.size()), &read, nullptr);
  got.resize(read);
  CloseHandle(file);
  Check(got == expected, "not the system's conversion: " + std::to_string(got.size()) +
                             " bytes, expected " + std::to_string(expected.size()));
}

}  // namespace

// The order matters: the class registered by the earlier cases is still there when the
// registration fault is tested.
int main() {
  Run("the session's steps in order", SessionStepsInOrder);
  Run("an empty text is one NUL", EmptyTextIsOneNul);
  Run("bytes above 0x7F unchanged", BytesAboveAsciiUnchanged);
  Run("failures before the handover", PlaceFailures);
  Run("what the Unicode item holds", UnicodeItems);
  Run("the Unicode item failing alone", UnicodeFailures);
  Run("each refused opening, its window destroyed", RefusedOpenings);
  Run("no window, no opening", NoWindowNoOpening);
  Run("no window class, no window", NoWindowClassNoWindow);
  Run("inherited handle table", InheritedHandleTable);
  Run("lead bytes from the code page", LeadBytesFromCodePage);
  Run("the system's code page", SystemCodePageIsRead);
  Run("a long line in the ANSI code page", LongLineInTheAnsiCodePage);
  char line[64];
  int size = std::snprintf(line, sizeof line, "%d passed, %d failed\n", passed, failed);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
  // Exit status 1 if any test failed, else 0.
  return failed == 0 ? 0 : 1;
}
