// The operating system for the run on Windows: handles, files, memory, messages.
#pragma once

#include <cstddef>
#include <optional>

#include "app/os.h"
#include "clipboard/win32/input_origin.h"

namespace cliptee {

// Text mode of standard input, output and error, in that order.
struct StandardModes {
  bool text[3] = {true, true, true};
};

// The modes a parent handed over in its inherited handle table: a 32-bit
// count, a flag byte per handle, then the handles. The table counts only
// when its size is exactly four bytes plus five per handle; flag bit 0x80
// means text mode, its absence binary.
StandardModes ModesFromInheritedTable(std::size_t size, const unsigned char* table);

class Win32Os final : public Os {
 public:
  // origin: where NoteInput notes each input's start and form.
  explicit Win32Os(InputOrigin& origin) : origin_(origin) {}

  // Reads the start-up information once, before the run.
  void TakeStandardModes();

  Handle StdIn() override;
  Handle StdOut() override;
  Handle StdErr() override;
  bool InTextMode(Handle h) override;
  bool ReadMayWait(Handle h) override;
  ReadResult Read(Handle h, void* buffer, std::size_t size) override;
  InputReading ReadingOf(Handle h) override {
    return IsConsole(h) ? InputReading::Typed : InputReading::DetectUtf16;
  }
  void NoteInput(Handle h, std::size_t start, TextForm form) override;
  bool Write(Handle h, const void* data, std::size_t size) override;
  OpenResult OpenForReading(const char* name) override;
  void Close(Handle h) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  void DescribeError(int error, char* text, std::size_t size) override;
  // A console takes C0, DEL and C1 as controls among the characters that
  // WriteConsoleW writes (where it processes virtual terminal sequences).
  TerminalControls ControlsOf(Handle h) override;
  bool WriteUtf8(Handle h, const char* text, std::size_t size) override;
  bool WriteCharacters(Handle h, const char* text, std::size_t size, TextForm form) override;
  bool SlashStartsPaths() override { return false; }
  [[noreturn]] void Terminate(unsigned status) override;

 private:
  // Whether h is a console, asked of the system once for each handle in turn.
  bool IsConsole(Handle h);
  ReadResult ReadTyped(Handle h, void* buffer, std::size_t size);
  bool WriteInCodePage(Handle h, const char* text, std::size_t size, unsigned codePage);
  // The two ends of WriteInCodePage: the units to a console, or in codePage.
  bool WriteConsoleUnits(Handle h, const wchar_t* units, int size);
  bool WriteInBytes(Handle h, const wchar_t* units, int size, unsigned codePage);

  InputOrigin& origin_;
  StandardModes modes_;
  // The last handle asked whether it is a console, and the answer, so that
  // each input is asked once rather than at every refill.
  std::optional<Handle> asked_;
  bool askedIsConsole_ = false;
  // Of typed text, a first surrogate that came at the end of a read.
  wchar_t heldSurrogate_ = 0;
};

// The running program's own path as the system reports it.
void ProgramPathFromModule(char* buffer, std::size_t offered);
}  // namespace cliptee
