// The operating system for the run on Linux and other POSIX systems.
#pragma once

#include <cstddef>

#include "app/os.h"
#include "posix/large_blocks.h"
#include "posix/no_wait_output.h"
#include "posix/pipe_peek.h"
#include "posix/unique_fd.h"

namespace cliptee {

class PosixOs final : public Os {
 public:
  Handle StdIn() override { return 0; }
  Handle StdOut() override { return 1; }
  Handle StdErr() override { return 2; }
  // The same bytes as on Windows: every standard handle is in text mode.
  bool InTextMode(Handle) override { return true; }
  bool ReadMayWait(Handle h) override;
  ReadResult Read(Handle h, void* buffer, std::size_t size) override;
  SourceKind KindOf(Handle h) override;
  ReadResult Peek(Handle h, void* buffer, std::size_t size, bool wait) override;
  ReadResult Splice(Handle h, void* buffer, std::size_t size) override;
  void SeekBack(Handle h, std::size_t size) override;
  bool Write(Handle h, const void* data, std::size_t size) override;
  WriteNowResult WriteNow(Handle h, const void* data, std::size_t size) override;
  int KeepDescriptorForFiles() override;
  void InputsDone() override;
  bool OpenMayWait(const char* name) override;
  OpenResult OpenForReading(const char* name) override;
  void Close(Handle h) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  void DescribeError(int error, char* text, std::size_t size) override;
  TerminalControls ControlsOf(Handle h) override;
  bool WriteUtf8(Handle h, const char* text, std::size_t size) override;
  bool SlashStartsPaths() override { return true; }
  [[noreturn]] void Terminate(unsigned status) override;

 private:
  void HoldSpareDescriptor();

  // The descriptor kept for a file: /dev/null holds its place until a file
  // takes it, and again once the file is closed.
  UniqueFd spareDescriptor_;
  bool keepDescriptor_ = false;
  LargeBlocks large_;
  PipePeek peek_;
  NoWaitOutput out_{1};
  NoWaitOutput err_{2};
};

// Gives every closed standard descriptor /dev/null, so that no file or
// connection opened later takes its number.
void OpenClosedStandardDescriptors();

// The program's own path from /proc/self/exe; empty when it cannot be read.
void ProgramPathFromProc(char* buffer, std::size_t offered);

}  // namespace cliptee
