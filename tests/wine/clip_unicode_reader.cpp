// Test helper: prints the CF_UNICODETEXT block of the clipboard as its size in
// bytes and the UTF-16 units before its first NUL on one line, then those units
// as UTF-8, or with the argument "units" as they are (UTF-16LE), so that a
// surrogate without its partner shows. Exit status 0 with a block, 1 when the clipboard holds no
// CF_UNICODETEXT (not even one the system would make), 3 when the clipboard
// cannot be opened, 4 when the block cannot be read.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void Out(const void* data, DWORD size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), p, size, &written, nullptr) ||
        written == 0)
      return;
    p += written;
    size -= written;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool asUnits = argc > 1 && std::strcmp(argv[1], "units") == 0;
  if (!OpenClipboard(nullptr)) return 3;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (block == nullptr) {
    CloseClipboard();
    return 1;
  }
  SIZE_T size = GlobalSize(block);
  const wchar_t* data = static_cast<const wchar_t*>(GlobalLock(block));
  if (data == nullptr) {
    CloseClipboard();
    return 4;
  }
  // Never past the block, whether or not a NUL ends it.
  SIZE_T units = 0;
  while (units < size / 2 && data[units] != L'\0') ++units;
  std::vector<char> utf8;
  if (asUnits) {
    utf8.assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data + units));
  } else if (units > 0) {
    int need = WideCharToMultiByte(CP_UTF8, 0, data, static_cast<int>(units), nullptr, 0,
                                   nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(need));
    WideCharToMultiByte(CP_UTF8, 0, data, static_cast<int>(units), utf8.data(), need, nullptr,
                        nullptr);
  }
  GlobalUnlock(block);
  CloseClipboard();
  char header[64];
  int headerSize = std::snprintf(header, sizeof header, "%llu %llu\n",
                                 static_cast<unsigned long long>(size),
                                 static_cast<unsigned long long>(units));
  Out(header, static_cast<DWORD>(headerSize));
  Out(utf8.data(), static_cast<DWORD>(utf8.size()));
  return 0;
}
