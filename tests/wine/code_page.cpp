// Test helper: prints the ANSI code page Wine gives a program, as a decimal number.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

int main() {
  char line[32];
  int size = std::snprintf(line, sizeof line, "%u\n", GetACP());
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
  return 0;
}
