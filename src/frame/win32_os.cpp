// Windows handles, files, memory and messages for the run.
#include "win32/windows_api.h"

#include "frame/win32_os.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/input_form.h"
#include "app/text_input.h"
#include "common/message_line.h"
#include "common/message_table.h"
#include "frame/long_path.h"
#include "common/wtf8.h"

namespace cliptee {
namespace {

HANDLE ToHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle FromHandle(HANDLE h) { return reinterpret_cast<Handle>(h); }

constexpr DWORD kStandardHandleIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

DWORD ClampToDword(std::size_t size) {
  return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
}

}  // namespace

StandardModes ModesFromInheritedTable(std::size_t size, const unsigned char* table) {
  StandardModes modes;
  if (table == nullptr || size < 4) return modes;
  std::uint32_t count;
  std::memcpy(&count, table, sizeof count);
  if (size != 4 + 5 * static_cast<std::uint64_t>(count)) return modes;
  const unsigned char* flags = table + 4;
  for (std::uint32_t i = 0; i < count && i < 3; ++i) modes.text[i] = (flags[i] & 0x80) != 0;
  return modes;
}

void Win32Os::TakeStandardModes() {
  STARTUPINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cb = sizeof info;
  GetStartupInfoA(&info);
  modes_ = ModesFromInheritedTable(info.cbReserved2, info.lpReserved2);
}

Handle Win32Os::StdIn() { return FromHandle(GetStdHandle(STD_INPUT_HANDLE)); }
Handle Win32Os::StdOut() { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle Win32Os::StdErr() { return FromHandle(GetStdHandle(STD_ERROR_HANDLE)); }

bool Win32Os::InTextMode(Handle h) {
  for (int i = 0; i < 3; ++i)
    if (ToHandle(h) == GetStdHandle(kStandardHandleIds[i])) return modes_.text[i];
  // Named files are always read in text mode.
  return true;
}

bool Win32Os::ReadMayWait(Handle h) { return GetFileType(ToHandle(h)) != FILE_TYPE_DISK; }

bool Win32Os::IsConsole(Handle h) {
  if (asked_ != h) {
    DWORD mode;
    askedIsConsole_ = GetConsoleMode(ToHandle(h), &mode) != 0;
    asked_ = h;
  }
  return askedIsConsole_;
}

// A console read that Ctrl-C cut short ends the input, as the process ends.
ReadResult Win32Os::ReadTyped(Handle h, void* buffer, std::size_t size) {
  // Three bytes of UTF-8 at most for each unit, the one held back among them.
  constexpr DWORD kUnits = TextInput::kRefillSize / 3 - 1;
  if (size < 3 * (kUnits + 1)) return {ReadStatus::Error, 0, ERROR_INSUFFICIENT_BUFFER};
  wchar_t wide[kUnits + 1];
  for (;;) {
    std::size_t n = 0;
    if (heldSurrogate_ != 0) wide[n++] = heldSurrogate_;
    heldSurrogate_ = 0;
    DWORD got = 0;
    if (!ReadConsoleW(ToHandle(h), wide + n, kUnits, &got, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_OPERATION_ABORTED) return {ReadStatus::End, 0};
      return {ReadStatus::Error, 0, static_cast<int>(error)};
    }
    n += got;
    if (n == 0) return {ReadStatus::End, 0};
    // A pair the read cut joins the next read's first unit.
    if (got > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF) heldSurrogate_ = wide[--n];
    if (n == 0) continue;
    return {ReadStatus::Data, EncodeWtf8(wide, n, static_cast<char*>(buffer))};
  }
}

ReadResult Win32Os::Read(Handle h, void* buffer, std::size_t size) {
  // Typed text through the console's characters: its bytes in the
  // console's code page have already lost what the code page lacks.
  if (IsConsole(h)) return ReadTyped(h, buffer, size);
  DWORD got = 0;
  if (!ReadFile(ToHandle(h), buffer, ClampToDword(size), &got, nullptr)) {
    DWORD error = GetLastError();
    // A pipe whose writer has gone is the end of the input, not a failure;
    // so is a console read that Ctrl-C cut short, as the process ends.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_OPERATION_ABORTED)
      return {ReadStatus::End, 0};
    return {ReadStatus::Error, 0, static_cast<int>(error)};
  }
  if (got == 0) return {ReadStatus::End, 0};
  return {ReadStatus::Data, got};
}

void Win32Os::NoteInput(Handle, std::size_t start, TextForm form) {
  origin_.stretches.push_back({start, form});
}

bool Win32Os::Write(Handle h, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(ToHandle(h), p, ClampToDword(size), &written, nullptr) || written == 0)
      return false;
    p += written;
    size -= written;
  }
  return true;
}

namespace {

// A block of units from the Os's heap.
struct WideBlock {
  OsBlock block;
  // The block has no declared type: it holds the units from here on.
  wchar_t* units() const { return reinterpret_cast<wchar_t*>(block.get()); }
};

WideBlock AllocateWide(Os& os, std::size_t units) {
  return {AllocateBlock(os, units * sizeof(wchar_t))};
}

}  // namespace

// The name as typed, in UTF-16 again; a full path past MAX_PATH with the
// prefix that lets the system open it. No code page comes near the name.
OpenResult Win32Os::OpenForReading(const char* name) {
  constexpr OpenResult kNoMemory = {OpenStatus::NoMemory, 0};
  std::size_t size = std::strlen(name);
  WideBlock typed = AllocateWide(*this, size + 1);
  if (!typed.block) return kNoMemory;
  std::optional<std::size_t> units = DecodeWtf8(name, size, typed.units());
  // Never from the frame, which makes every name's bytes from its units.
  if (!units) return {OpenStatus::Failed, 0};
  typed.units()[*units] = L'\0';
  const wchar_t* open = typed.units();
  WideBlock longForm;
  if (!IsVerbatimPath(open)) {
    DWORD need = GetFullPathNameW(open, 0, nullptr, nullptr);
    if (need > kMaxPathUnits) {
      WideBlock full = AllocateWide(*this, need);
      longForm = AllocateWide(*this, need + kLongPathExtraUnits);
      if (!full.block || !longForm.block) return kNoMemory;
      DWORD length = GetFullPathNameW(open, need, full.units(), nullptr);
      if (length > 0 && length < need &&
          LongPathForm(full.units(), length, longForm.units()) > 0)
        open = longForm.units();
    }
  }
  HANDLE file = CreateFileW(open, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return kNoMemory;
    return {OpenStatus::Failed, 0};
  }
  return {OpenStatus::Opened, FromHandle(file)};
}

// In UTF-8, as every line of the program's own: a message that names a
// file shows the reason beside the name, both as the system wrote them.
void Win32Os::DescribeError(int error, char* text, std::size_t size) {
  // A reason goes into one line: it needs no more units than a line has bytes.
  wchar_t wide[kMessageLineSize];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, wide, kMessageLineSize, nullptr);
  // The system's text ends with its own line end, which the message adds.
  while (n > 0 && (wide[n - 1] == L'\n' || wide[n - 1] == L'\r' || wide[n - 1] == L'.')) --n;
  // What does not fit is left out, a character at a time.
  while (n > 0 && Wtf8Size(wide, n) >= size) --n;
  if (n == 0) {
    std::snprintf(text, size, "error %d", error);
    return;
  }
  text[EncodeWtf8(wide, n, text)] = '\0';
}

void Win32Os::Close(Handle h) {
  // A handle value may come again for the next file, which may be a console (CON).
  if (asked_ == h) asked_.reset();
  CloseHandle(ToHandle(h));
}

void* Win32Os::Allocate(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }

void Win32Os::Free(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

// Every name here is UTF-8, from the system's units (common/wtf8.h).
TerminalControls Win32Os::ControlsOf(Handle h) {
  DWORD mode;
  return GetConsoleMode(ToHandle(h), &mode) != 0 ? TerminalControls::Utf8 : TerminalControls::None;
}

bool Win32Os::WriteUtf8(Handle h, const char* text, std::size_t size) {
  return WriteInCodePage(h, text, size, CP_ACP);
}

// Typed text goes into a file or a pipe in the console's input code page,
// the bytes ReadFile would have given for it; a UTF-16 input's in the ANSI
// one, as CF_TEXT holds it.
bool Win32Os::WriteCharacters(Handle h, const char* text, std::size_t size, TextForm form) {
  return WriteInCodePage(h, text, size, form == TextForm::Typed ? GetConsoleCP() : CP_ACP);
}

// A console shows the characters whatever its code page; a pipe or a file
// gets their bytes in codePage, as the system converts them. The text may
// carry a name of the command line with a lone surrogate (common/wtf8.h),
// and be of any length: it goes in pieces that each end where a character
// ends. Text that is no UTF-8 goes as its bytes rather than not at all.
bool Win32Os::WriteInCodePage(Handle h, const char* text, std::size_t size, unsigned codePage) {
  constexpr std::size_t kWidePieceSize = 1024;
  if (!DecodeWtf8<wchar_t>(text, size, nullptr)) return Write(h, text, size);
  DWORD consoleMode;
  bool console = GetConsoleMode(ToHandle(h), &consoleMode) != 0;
  while (size > 0) {
    std::size_t piece = Wtf8Piece(text, size, kWidePieceSize);
    wchar_t wide[kWidePieceSize];
    int units = static_cast<int>(DecodeWtf8(text, piece, wide).value_or(0));
    if (console ? !WriteConsoleUnits(h, wide, units) : !WriteInBytes(h, wide, units, codePage))
      return false;
    text += piece;
    size -= piece;
  }
  return true;
}

bool Win32Os::WriteConsoleUnits(Handle h, const wchar_t* units, int size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(ToHandle(h), units, static_cast<DWORD>(size), &written, nullptr) ||
        written == 0)
      return false;
    units += written;
    size -= static_cast<int>(written);
  }
  return true;
}

// Four bytes a unit is more than any code page takes, UTF-8 included.
bool Win32Os::WriteInBytes(Handle h, const wchar_t* units, int size, unsigned codePage) {
  constexpr int kBytesSize = 4096;
  char bytes[kBytesSize];
  for (int done = 0; done < size;) {
    int piece = size - done < kBytesSize / 4 ? size - done : kBytesSize / 4;
    // A pair stays together.
    if (piece < size - done && units[done + piece - 1] >= 0xD800 &&
        units[done + piece - 1] <= 0xDBFF)
      --piece;
    int count = WideCharToMultiByte(codePage, 0, units + done, piece, bytes, kBytesSize, nullptr,
                                    nullptr);
    if (count <= 0 || !Write(h, bytes, static_cast<std::size_t>(count))) return false;
    done += piece;
  }
  return true;
}

void Win32Os::Terminate(unsigned status) {
  ExitProcess(status);
}

void ProgramPathFromModule(char* buffer, std::size_t offered) {
  DWORD n = GetModuleFileNameA(nullptr, buffer, ClampToDword(offered));
  if (n == 0) buffer[0] = '\0';
}

}  // namespace cliptee
