// Test helper: prints the CF_TEXT block of the clipboard as its size on one line
// and then its raw bytes. Exit status 0 with a block, 1 when the clipboard
// holds no CF_TEXT, 3 when the clipboard cannot be opened.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace {

void Out(const void* data, DWORD size) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), data, size, &written, nullptr);
}

}  // namespace

int main() {
  if (!OpenClipboard(nullptr)) return 3;
  HANDLE block = GetClipboardData(CF_TEXT);
  if (block == nullptr) {
    CloseClipboard();
    return 1;
  }
  SIZE_T size = GlobalSize(block);
  const void* data = GlobalLock(block);
  char header[32];
  int headerSize = std::snprintf(header, sizeof header, "%llu\n",
                                 static_cast<unsigned long long>(size));
  Out(header, static_cast<DWORD>(headerSize));
  if (data != nullptr) Out(data, static_cast<DWORD>(size));
  GlobalUnlock(block);
  CloseClipboard();
  return data != nullptr ? 0 : 4;
}
