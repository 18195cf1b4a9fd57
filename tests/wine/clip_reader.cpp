// Test helper: prints a block of the clipboard. With no argument the CF_TEXT
// block, as its size on one line and then its raw bytes. With "unicode" the
// CF_UNICODETEXT block, as its size in bytes and the UTF-16 units before its
// first NUL on one line, then those units as UTF-8; with "units" the same
// units as they are (UTF-16LE), so that a surrogate without its partner shows.
// Exit status 0 with a block, 1 when the clipboard holds no such block (not
// even one the system would make), 3 when the clipboard cannot be opened, 4
// when the block cannot be read.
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

void OutHeader(const char* format, unsigned long long first, unsigned long long second = 0) {
  char header[64];
  int size = std::snprintf(header, sizeof header, format, first, second);
  Out(header, static_cast<DWORD>(size));
}

// The CF_TEXT block's size, then its bytes; the clipboard is open.
int PrintText(HANDLE block) {
  SIZE_T size = GlobalSize(block);
  const void* data = GlobalLock(block);
  OutHeader("%llu\n", size);
  if (data != nullptr) Out(data, static_cast<DWORD>(size));
  GlobalUnlock(block);
  return data != nullptr ? 0 : 4;
}

// The CF_UNICODETEXT block's sizes, then its units; the clipboard is open.
int PrintUnicode(HANDLE block, bool asUnits) {
  SIZE_T size = GlobalSize(block);
  const wchar_t* data = static_cast<const wchar_t*>(GlobalLock(block));
  if (data == nullptr) return 4;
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
  OutHeader("%llu %llu\n", size, units);
  Out(utf8.data(), static_cast<DWORD>(utf8.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool asUnits = argc > 1 && std::strcmp(argv[1], "units") == 0;
  bool unicode = asUnits || (argc > 1 && std::strcmp(argv[1], "unicode") == 0);
  if (!OpenClipboard(nullptr)) return 3;
  HANDLE block = GetClipboardData(unicode ? CF_UNICODETEXT : CF_TEXT);
  int status = block == nullptr ? 1 : unicode ? PrintUnicode(block, asUnits) : PrintText(block);
  CloseClipboard();
  return status;
}
