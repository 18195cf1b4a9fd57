// Test helper: races another program for the clipboard in the moment between its
// emptying and its next opening.
//   clip_racer TEXT WINDOW_MILLISECONDS
// Places TEXT on the clipboard (retrying while the clipboard is refused) and
// prints "armed". Then it spins on the clipboard's sequence number until
// somebody else changes it, and at once spins on OpenClipboard with a window of
// its own for at most WINDOW_MILLISECONDS. Prints "got N" (N = refused attempts
// before it) and holds the clipboard, without emptying it, until its standard
// input ends; or "missed N" when the window passed without success; or
// "unchanged" when nobody touched the clipboard within a minute.
// Exit status 0 for all three, 1 when the text could not be placed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Long enough for a slow start of the other program on a loaded machine; only
// reached when the other program never gets to the clipboard.
constexpr ULONGLONG kChangeWaitMilliseconds = 60000;

void Out(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
            &written, nullptr);
}

void OutCount(const char* word, unsigned long count) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %lu\n", word, count);
  Out(line);
}

void WaitForInputEnd() {
  char buffer[256];
  DWORD got;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
}

// The program before may still be letting go of the clipboard.
bool OpenPatiently(HWND window) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (OpenClipboard(window)) return true;
    Sleep(50);
  }
  return false;
}

bool PlaceText(HWND window, const char* text) {
  if (!OpenPatiently(window)) return false;
  std::size_t size = std::strlen(text) + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  bool placed = false;
  if (block != nullptr) {
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    EmptyClipboard();
    placed = SetClipboardData(CF_TEXT, block) != nullptr;
    if (!placed) GlobalFree(block);
  }
  CloseClipboard();
  return placed;
}

HWND MakeWindow(const char* windowClass) {
  return CreateWindowExA(0, windowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* text = argv[1];
  ULONGLONG window_milliseconds = std::strtoull(argv[2], nullptr, 10);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ClipteeTestRacer";
  RegisterClassA(&windowClass);

  // The text is placed from a window that is gone before the race: emptying a
  // clipboard whose owner still has a window sends that window a message, and
  // this program reads none, so the other program's emptying would stall.
  HWND placer = MakeWindow(windowClass.lpszClassName);
  if (placer == nullptr) return 2;
  bool placed = PlaceText(placer, text);
  DestroyWindow(placer);
  if (!placed) {
    Out("not placed\n");
    return 1;
  }
  HWND window = MakeWindow(windowClass.lpszClassName);
  if (window == nullptr) return 2;

  DWORD before = GetClipboardSequenceNumber();
  Out("armed\n");
  ULONGLONG give_up = GetTickCount64() + kChangeWaitMilliseconds;
  while (GetClipboardSequenceNumber() == before) {
    if (GetTickCount64() >= give_up) {
      Out("unchanged\n");
      return 0;
    }
  }

  // No pause between attempts: the other program's gap between closing and
  // reopening is all there is to hit.
  unsigned long refused = 0;
  ULONGLONG end = GetTickCount64() + window_milliseconds;
  while (!OpenClipboard(window)) {
    ++refused;
    if (GetTickCount64() >= end) {
      OutCount("missed", refused);
      return 0;
    }
  }
  OutCount("got", refused);
  WaitForInputEnd();
  CloseClipboard();
  DestroyWindow(window);
  return 0;
}
