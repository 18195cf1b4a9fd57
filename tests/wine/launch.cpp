// Test helper: starts a program with an exact command line, read as raw bytes from a
// file (with -w, as UTF-16LE units, handed over as they are), and ends with the
// program's exit status. FLAGS, when given, hands the
// program an inherited handle table with one flag byte per standard handle
// (hex, comma-separated, e.g. 01,81,81), each handle 4 bytes wide, or as wide
// as "/W" says (8 is what a 64-bit C runtime writes); "+N" adds N stray bytes,
// which makes the table's size wrong.
//   launch [-w] APPLICATION COMMAND_LINE_FILE [FLAGS[/W][+N]]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLaunchFailed = 100;

bool ReadWholeFile(const char* name, std::vector<char>& out) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    out.insert(out.end(), buffer, buffer + got);
  CloseHandle(file);
  return true;
}

HANDLE Inheritable(DWORD id) {
  HANDLE source = GetStdHandle(id);
  HANDLE copy = nullptr;
  if (source == nullptr || source == INVALID_HANDLE_VALUE) return source;
  if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return source;
  return copy;
}

// A 32-bit count, a flag byte per handle, then the handle values.
std::vector<unsigned char> HandleTable(const char* layout, const HANDLE* handles) {
  std::vector<unsigned char> flags;
  std::size_t width = 4;
  std::size_t stray = 0;
  const char* p = layout;
  while (*p != '\0' && *p != '+' && *p != '/') {
    char* end;
    flags.push_back(static_cast<unsigned char>(std::strtoul(p, &end, 16)));
    p = *end == ',' ? end + 1 : end;
  }
  if (*p == '/') width = std::strtoul(p + 1, const_cast<char**>(&p), 10);
  if (*p == '+') stray = std::strtoul(p + 1, nullptr, 10);
  if (width != 4 && width != 8) width = 4;

  std::uint32_t count = static_cast<std::uint32_t>(flags.size());
  std::vector<unsigned char> table(4 + (1 + width) * count + stray, 0);
  std::memcpy(table.data(), &count, 4);
  std::memcpy(table.data() + 4, flags.data(), count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t value = i < 3 ? reinterpret_cast<std::uintptr_t>(handles[i]) : ~0ull;
    std::memcpy(table.data() + 4 + count + width * i, &value, width);
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  bool wide = argc > 1 && std::strcmp(argv[1], "-w") == 0;
  if (wide) {
    --argc;
    ++argv;
  }
  if (argc < 3) return kLaunchFailed;
  std::vector<char> commandLine;
  if (!ReadWholeFile(argv[2], commandLine)) return kLaunchFailed + 1;
  commandLine.push_back('\0');
  commandLine.push_back('\0');

  HANDLE handles[3] = {Inheritable(STD_INPUT_HANDLE), Inheritable(STD_OUTPUT_HANDLE),
                       Inheritable(STD_ERROR_HANDLE)};
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles[0];
  startup.hStdOutput = handles[1];
  startup.hStdError = handles[2];
  std::vector<unsigned char> table;
  if (argc > 3) {
    table = HandleTable(argv[3], handles);
    startup.cbReserved2 = static_cast<WORD>(table.size());
    startup.lpReserved2 = table.data();
  }

  PROCESS_INFORMATION process = {};
  BOOL started;
  if (wide) {
    // The units as they are: no code page between them and the program.
    std::vector<wchar_t> units(commandLine.size() / 2);
    std::memcpy(units.data(), commandLine.data(), units.size() * sizeof(wchar_t));
    std::vector<wchar_t> application(std::strlen(argv[1]) + 1);
    for (std::size_t i = 0; i < application.size(); ++i)
      application[i] = static_cast<unsigned char>(argv[1][i]);
    STARTUPINFOW startupW = {};
    startupW.cb = sizeof startupW;
    startupW.dwFlags = startup.dwFlags;
    startupW.hStdInput = startup.hStdInput;
    startupW.hStdOutput = startup.hStdOutput;
    startupW.hStdError = startup.hStdError;
    startupW.cbReserved2 = startup.cbReserved2;
    startupW.lpReserved2 = startup.lpReserved2;
    started = CreateProcessW(application.data(), units.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startupW, &process);
  } else {
    started = CreateProcessA(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process);
  }
  if (!started) return kLaunchFailed + 2;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = kLaunchFailed + 3;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
