// Test helper: opens the clipboard with a window of its own and holds it until its
// standard input ends (or for the given milliseconds), optionally placing a
// text first. Prints "held" once it holds the clipboard, "refused" when the
// opening is refused (exit status 1).
//   clip_holder [-t TEXT] [MILLISECONDS]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

void Out(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
            &written, nullptr);
}

void WaitForInputEnd() {
  char buffer[256];
  DWORD got;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
}

bool PlaceText(const char* text) {
  std::size_t size = std::strlen(text) + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block == nullptr) return false;
  std::memcpy(GlobalLock(block), text, size);
  GlobalUnlock(block);
  EmptyClipboard();
  return SetClipboardData(CF_TEXT, block) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* text = nullptr;
  int milliseconds = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc)
      text = argv[++i];
    else
      milliseconds = std::atoi(argv[i]);
  }

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "ClipteeTestHolder";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) {
    Out("no window\n");
    return 2;
  }
  if (!OpenClipboard(window)) {
    Out("refused\n");
    DestroyWindow(window);
    return 1;
  }
  if (text != nullptr && !PlaceText(text)) {
    Out("not placed\n");
    CloseClipboard();
    return 2;
  }
  Out("held\n");
  if (milliseconds >= 0)
    Sleep(static_cast<DWORD>(milliseconds));
  else
    WaitForInputEnd();
  CloseClipboard();
  DestroyWindow(window);
  return 0;
}
