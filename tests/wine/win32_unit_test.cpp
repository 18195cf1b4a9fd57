// Checks of the Windows clipboard steps, their failure paths and the frame's
// start-up pieces, run under Wine: the system calls go through a recording
// table that can make any of them fail.
#include "clipboard/win32/win32_clipboard.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clipboard/clipboard_session.h"
#include "frame/win32_os.h"

namespace {

using cliptee::Failure;
using cliptee::ClipboardSession;
using cliptee::Win32Clipboard;
using cliptee::Win32ClipboardApi;

// ---- the recording table -------------------------------------------------

struct Call {
  std::string name;
  std::uintptr_t first = 0;
  std::uintptr_t second = 0;
};

struct Faults {
  bool createWindow = false;
  // The openings refused, counted from 1; 0 refuses none.
  int openClipboardFrom = 0;
  bool globalAlloc = false;
  bool globalLock = false;
  bool setClipboardData = false;
};

std::vector<Call> calls;
Faults faults;

template <typename T>
std::uintptr_t Bits(T value) {
  return (std::uintptr_t)(value);
}

void Record(const char* name, std::uintptr_t first = 0, std::uintptr_t second = 0) {
  calls.push_back({name, first, second});
}

HWND WINAPI RecCreateWindowExA(DWORD exStyle, LPCSTR windowClass, LPCSTR title, DWORD style,
                               int x, int y, int width, int height, HWND parent, HMENU menu,
                               HINSTANCE instance, LPVOID param) {
  HWND window = faults.createWindow
                    ? nullptr
                    : CreateWindowExA(exStyle, windowClass, title, style, x, y, width, height,
                                      parent, menu, instance, param);
  Record("CreateWindowExA", style, Bits(window));
  return window;
}
BOOL WINAPI RecDestroyWindow(HWND window) {
  Record("DestroyWindow", Bits(window));
  return DestroyWindow(window);
}
int openings = 0;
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
HANDLE WINAPI RecSetClipboardData(UINT format, HANDLE block) {
  Record("SetClipboardData", format, Bits(block));
  return faults.setClipboardData ? nullptr : SetClipboardData(format, block);
}
HGLOBAL WINAPI RecGlobalAlloc(UINT flags, SIZE_T size) {
  HGLOBAL block = faults.globalAlloc ? nullptr : GlobalAlloc(flags, size);
  calls.push_back({"GlobalAlloc", flags, size});
  calls.push_back({"->", Bits(block), 0});
  return block;
}
LPVOID WINAPI RecGlobalLock(HGLOBAL block) {
  Record("GlobalLock", Bits(block));
  return faults.globalLock ? nullptr : GlobalLock(block);
}
BOOL WINAPI RecGlobalUnlock(HGLOBAL block) {
  Record("GlobalUnlock", Bits(block));
  return GlobalUnlock(block);
}
HGLOBAL WINAPI RecGlobalFree(HGLOBAL block) {
  Record("GlobalFree", Bits(block));
  return GlobalFree(block);
}

const Win32ClipboardApi kRecording = {
    RecCreateWindowExA, RecDestroyWindow, RecOpenClipboard, RecEmptyClipboard,
    RecCloseClipboard,  RecSetClipboardData, RecGlobalAlloc, RecGlobalLock,
    RecGlobalUnlock,    RecGlobalFree,
};

void Reset(Faults withFaults = {}) {
  calls.clear();
  faults = withFaults;
  openings = 0;
}

// The names of the recorded calls, the allocation's result left out.
std::string Names() {
  std::string names;
  for (const Call& call : calls) {
    if (call.name == "->") continue;
    if (!names.empty()) names += ' ';
    names += call.name;
  }
  return names;
}

const Call* Find(const char* name, int nth = 0) {
  for (const Call& call : calls)
    if (call.name == name && nth-- == 0) return &call;
  return nullptr;
}

std::uintptr_t AllocatedBlock() {
  for (std::size_t i = 0; i + 1 < calls.size(); ++i)
    if (calls[i].name == "GlobalAlloc") return calls[i + 1].first;
  return 0;
}

// The clipboard's CF_TEXT bytes up to and with the NUL, or "<none>".
std::string ClipboardText() {
  if (!OpenClipboard(nullptr)) return "<not open>";
  HANDLE block = GetClipboardData(CF_TEXT);
  std::string text = "<none>";
  if (block != nullptr) {
    const char* data = static_cast<const char*>(GlobalLock(block));
    text.assign(data, GlobalSize(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

// ---- checks --------------------------------------------------------------

int passed = 0;
int failed = 0;
std::string currentFailure;

void Check(bool condition, const std::string& what) {
  if (!condition && currentFailure.empty()) currentFailure = what;
}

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
  ClipboardSession session(platform);
  Check(calls.empty(), "creating the session made a call");
  session.Empty();
  session.Hold();
  session.PutText("a\nb\n");
  session.Release();
  Check(Names() ==
            "CreateWindowExA OpenClipboard EmptyClipboard CloseClipboard DestroyWindow "
            "CreateWindowExA OpenClipboard GlobalAlloc GlobalLock EmptyClipboard "
            "SetClipboardData GlobalUnlock CloseClipboard DestroyWindow",
        "calls: " + Names());
  const Call* firstWindow = Find("CreateWindowExA", 0);
  const Call* secondWindow = Find("CreateWindowExA", 1);
  if (firstWindow == nullptr || secondWindow == nullptr) return;
  Check((firstWindow->first & WS_VISIBLE) == 0 && (secondWindow->first & WS_VISIBLE) == 0,
        "a window was made visible");
  Check(Find("OpenClipboard", 0)->first == firstWindow->second &&
            Find("DestroyWindow", 0)->first == firstWindow->second,
        "the emptying did not open and destroy its own window");
  Check(Find("OpenClipboard", 1)->first == secondWindow->second &&
            Find("DestroyWindow", 1)->first == secondWindow->second,
        "the holding did not open and destroy its own window");
  const Call* alloc = Find("GlobalAlloc");
  Check(alloc->first == 0x2002 && alloc->second == 5, "GlobalAlloc not 0x2002 with n + 1");
  const Call* set = Find("SetClipboardData");
  Check(set->first == CF_TEXT && set->second == AllocatedBlock(),
        "SetClipboardData not CF_TEXT with the block");
  Check(Find("GlobalUnlock")->first == AllocatedBlock(), "the block was not unlocked");
  Check(Find("GlobalFree") == nullptr, "a handed-over block was freed");
  Check(ClipboardText() == std::string("a\nb\n\0", 5), "clipboard does not hold the text");
  Check(platform.window() == nullptr, "a window is left after the release");
}

void EmptyTextIsOneNul() {
  Reset();
  Win32Clipboard platform(kRecording);
  ClipboardSession session(platform);
  session.Empty();
  session.Hold();
  session.PutText("");
  session.Release();
  Check(Find("GlobalAlloc") != nullptr && Find("GlobalAlloc")->second == 1,
        "the block of an empty text is not one byte");
  Check(ClipboardText() == std::string("\0", 1), "clipboard does not hold the empty text");
}

void BytesAboveAsciiUnchanged() {
  Reset();
  Win32Clipboard platform(kRecording);
  const char text[] = "\x83\x5C\xFF\x80\n";
  Check(platform.Take(), "not taken");
  Check(platform.Place(text, 5) == nullptr, "not placed");
  Check(ClipboardText() == std::string(text, 6), "the bytes changed on the clipboard");
}

// A failure between the allocation and the handover: the named line, the block
// freed (never after a handover), and the clipboard left open and empty.
struct PlaceFailureCase {
  const char* name;
  Faults faults;
  const char* message;
  const char* callsAfterOpen;
  bool blockFreed;
};

const PlaceFailureCase kPlaceFailures[] = {
    {"GlobalAlloc fails", {.globalAlloc = true}, cliptee::kGlobalAllocFailed, "GlobalAlloc",
     false},
    {"GlobalLock fails", {.globalLock = true}, cliptee::kGlobalLockFailed,
     "GlobalAlloc GlobalLock GlobalFree", true},
    {"SetClipboardData refuses", {.setClipboardData = true}, cliptee::kItemNotTaken,
     "GlobalAlloc GlobalLock EmptyClipboard SetClipboardData GlobalUnlock GlobalFree", true},
};

void PlaceFailures() {
  for (const PlaceFailureCase& c : kPlaceFailures) {
    std::string what = std::string(c.name) + ": ";
    // Something on the clipboard before, which the holding's emptying removes.
    Reset();
    Win32Clipboard platform(kRecording);
    ClipboardSession session(platform);
    session.Empty();
    session.Hold();
    HWND held = platform.window();
    calls.clear();
    faults = c.faults;
    const char* thrown = nullptr;
    try {
      session.PutText("some text\n");
    } catch (const Failure& failure) {
      thrown = failure.message;
    }
    Check(thrown != nullptr && std::strcmp(thrown, c.message) == 0, what + "wrong message");
    Check(Names() == c.callsAfterOpen, what + "calls: " + Names());
    if (c.blockFreed)
      Check(Find("GlobalFree") != nullptr && Find("GlobalFree")->first == AllocatedBlock(),
            what + "the block was not freed");
    if (const Call* unlock = Find("GlobalUnlock"))
      Check(unlock->first == AllocatedBlock(), what + "another block unlocked");
    Check(GetOpenClipboardWindow() == held, what + "the clipboard was not left open");
    Check(CountClipboardFormats() == 0, what + "the clipboard is not empty");
    faults = {};
    CloseClipboard();
    DestroyWindow(held);
  }
}

// Each opening is tried once; its window goes with a refusal. Refused at the
// emptying, nothing has changed; refused at the holding, the clipboard has
// been emptied and stays so.
struct RefusalCase {
  const char* name;
  int refusedFrom;
  const char* calls;
  bool emptied;
};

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
    Check(before.Take() && before.Place("before\n", 7) == nullptr, what + "no text before");
    calls.clear();
    faults = {.openClipboardFrom = c.refusedFrom};
    openings = 0;
    Win32Clipboard platform(kRecording);
    ClipboardSession session(platform);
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
    Check(!session.held(), what + "held after a refused opening");
    Check(Names() == c.calls, what + "calls: " + Names());
    const Call* last = Find("CreateWindowExA", c.refusedFrom - 1);
    Check(last != nullptr && calls.back().name == "DestroyWindow" &&
              calls.back().first == last->second,
          what + "the window made for the refused opening was not destroyed");
    Check(GetOpenClipboardWindow() == nullptr, what + "the clipboard was left open");
    Check((ClipboardText() == "<none>") == c.emptied, what + "the clipboard holds " + ClipboardText());
  }
}

void NoWindowNoOpening() {
  Reset({.createWindow = true});
  Win32Clipboard platform(kRecording);
  Check(!platform.Take(), "taken without a window");
  Check(Names() == "CreateWindowExA", "calls: " + Names());
}

struct ModesCase {
  const char* name;
  std::vector<unsigned char> table;
  bool in, out, err;
};

std::vector<unsigned char> Table(std::uint32_t count, std::vector<unsigned char> flags,
                                 std::size_t stray = 0) {
  std::vector<unsigned char> table(4 + 5 * flags.size() + stray, 0xAB);
  for (std::size_t i = 0; i < 4; ++i) table[i] = static_cast<unsigned char>(count >> (8 * i));
  for (std::size_t i = 0; i < flags.size(); ++i) table[4 + i] = flags[i];
  return table;
}

void InheritedHandleTable() {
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
  explicit RecordingOs(cliptee::ClipboardPlatform& clipboard) : clipboard_(clipboard) {}
  std::vector<std::string> writes;

  cliptee::Handle StdIn() override { return 0; }
  cliptee::Handle StdOut() override { return 1; }
  cliptee::Handle StdErr() override { return 2; }
  bool InTextMode(cliptee::Handle) override { return true; }
  bool ReadMayWait(cliptee::Handle) override { return false; }
  cliptee::ReadResult Read(cliptee::Handle, void*, std::size_t) override {
    return {cliptee::ReadStatus::End, 0};
  }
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
  void WriteMessageLine(const char*) override {}
  bool SlashStartsPaths() override { return false; }
  cliptee::ClipboardPlatform& Clipboard() override { return clipboard_; }
  const char* ClipboardUsage() override { return "\n"; }
  [[noreturn]] void Terminate(unsigned status) override { ExitProcess(status); }

 private:
  cliptee::ClipboardPlatform& clipboard_;
};

bool NoCodePage(cliptee::CodePageInfo&) { return false; }
bool ShiftJis(cliptee::CodePageInfo& info) {
  info.maxCharSize = 2;
  const unsigned char ranges[12] = {0x81, 0x9F, 0xE0, 0xFC};
  std::memcpy(info.leadBytes, ranges, 12);
  return true;
}
bool SingleByteWithRanges(cliptee::CodePageInfo& info) {
  info.maxCharSize = 1;
  const unsigned char ranges[12] = {0x81, 0x9F};
  std::memcpy(info.leadBytes, ranges, 12);
  return true;
}

void LeadBytesFromCodePage() {
  Win32Clipboard platform;
  RecordingOs os(platform);
  cliptee::LeadByteTable table = cliptee::LeadBytesOfAnsiCodePage(os, NoCodePage);
  bool anySet = false;
  for (bool flag : table.lead) anySet = anySet || flag;
  Check(!anySet, "a flag is set without a code page");
  Check(os.writes ==
            std::vector<std::string>{
                "2:\r\n", "2:Error: system code page access failure; MBCS table not initialized",
                "2:\r\n"},
        "the code page failure was not written as the frame writes");

  os.writes.clear();
  table = cliptee::LeadBytesOfAnsiCodePage(os, ShiftJis);
  Check(os.writes.empty(), "a message with a code page");
  for (int b = 0; b < 256; ++b) {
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
  Check(GetACP() != 932 || (info.maxCharSize == 2 && info.leadBytes[0] == 0x81),
        "code page 932 without its lead bytes");
}

}  // namespace

int main() {
  Run("the session's steps in order", SessionStepsInOrder);
  Run("an empty text is one NUL", EmptyTextIsOneNul);
  Run("bytes above 0x7F unchanged", BytesAboveAsciiUnchanged);
  Run("failures before the handover", PlaceFailures);
  Run("each refused opening, its window destroyed", RefusedOpenings);
  Run("no window, no opening", NoWindowNoOpening);
  Run("inherited handle table", InheritedHandleTable);
  Run("lead bytes from the code page", LeadBytesFromCodePage);
  Run("the system's code page", SystemCodePageIsRead);
  char line[64];
  int size = std::snprintf(line, sizeof line, "%d passed, %d failed\n", passed, failed);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
  return failed == 0 ? 0 : 1;
}
