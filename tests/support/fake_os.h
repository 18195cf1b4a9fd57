// The scripted operating system of the unit tests and the fuzz targets: inputs from
// tables, everything done recorded, and each call checked against what the system allows.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/os.h"
#include "fake_clipboard.h"
#include "fake_source.h"

namespace cliptee::test {

// Thrown by FakeOs::Terminate, so a test sees the status of an immediate end.
struct Terminated {
  unsigned status;
};

enum class FileOpen { Opens, Fails, NoMemory };

struct FakeFile {
  FileOpen open = FileOpen::Opens;
  Source source;
};

// Blocks that one fake frees and the next hands out again: a fuzz target
// runs the tool thousands of times a second, and 8 MiB from the system each
// time would cost more than the run.
class BlockPool {
 public:
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();
  // A kept block of size bytes, or null.
  void* Reuse(std::size_t size);
  // Keeps block, or gives it back to the system where enough are kept.
  void Keep(void* block, std::size_t size);

 private:
  std::vector<std::pair<void*, std::size_t>> spare_;
};

// Every call is recorded in events and checked against the rules of the
// system it stands for: a broken rule goes to ReportViolation (violation.h).
// A read, peek, splice or seek back goes only to an input that is open, and
// asks for bytes; nothing is asked of an input after its end, nor after
// the Ctrl-Z it gave in text mode; a pipe is peeked into and spliced from,
// no more than the peek showed, and never read; only a file is sought
// back, and no further than its last read gave; writes go to stdout and
// stderr; a block freed is one that was handed out.
class FakeOs final : public Os {
 public:
  FakeOs() = default;
  FakeOs(const FakeOs&) = delete;
  FakeOs& operator=(const FakeOs&) = delete;
  ~FakeOs() override;
  Handle StdIn() override { return 0; }
  Handle StdOut() override { return 1; }
  Handle StdErr() override { return 2; }
  bool InTextMode(Handle h) override;
  bool ReadMayWait(Handle h) override;
  ReadResult Read(Handle h, void* buffer, std::size_t size) override;
  SourceKind KindOf(Handle h) override;
  ReadResult Peek(Handle h, void* buffer, std::size_t size, bool wait) override;
  ReadResult Splice(Handle h, void* buffer, std::size_t size) override;
  void SeekBack(Handle h, std::size_t size) override;
  bool Write(Handle h, const void* data, std::size_t size) override;
  int KeepDescriptorForFiles() override { return keepDescriptorError; }
  OpenResult OpenForReading(const char* name) override;
  void Close(Handle h) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  void DescribeError(int error, char* text, std::size_t size) override;
  TerminalControls ControlsOf(Handle h) override {
    return h == 2 ? stderrControls : TerminalControls::None;
  }
  bool WriteUtf8(Handle h, const char* text, std::size_t size) override;
  bool SlashStartsPaths() override { return slashStartsPaths; }
  InputReading ReadingOf(Handle h) override {
    if (typedStdin && h == 0) return InputReading::Typed;
    return detectsUtf16 ? InputReading::DetectUtf16 : InputReading::Bytes;
  }
  bool WriteCharacters(Handle h, const char* text, std::size_t size, TextForm form) override;
  void NoteInput(Handle, std::size_t start, TextForm form) override {
    inputs.push_back({start, form});
  }
  [[noreturn]] void Terminate(unsigned status) override;

  // Whether [start, start + size) is the front of a block handed out and not freed.
  bool HoldsBlockAt(const void* start, std::size_t size) const;

  // Set up by the test.
  Source stdinSource;
  std::map<std::string, FakeFile> files;
  bool slashStartsPaths = false;
  // As on Windows: each input's first bytes decide whether it is UTF-16.
  // The rule on Ctrl-Z then looks at none of the bytes given, which a
  // UTF-16 input holds as parts of its characters.
  bool detectsUtf16 = false;
  // As a console on Windows: stdin gives the typed characters in UTF-8.
  bool typedStdin = false;
  bool binaryStdin = false, binaryStdout = false, binaryStderr = false;
  bool failStdout = false;
  // Standard error as a terminal of these controls; None: a file or a pipe.
  TerminalControls stderrControls = TerminalControls::None;
  int readError = 5;  // the number a Source's error carries
  const char* errorPhrase = nullptr;  // DescribeError's text where set, else "fake error N"
  int keepDescriptorError = 0;
  std::vector<std::size_t> failAllocationsOfSize;  // each fails once, in order met
  int failAllocationNumber = 0;                    // the nth allocation fails (1 = first)
  // Each block handed out has its first scribble bytes set to 0xA5, so that
  // what was there before cannot pass for bytes the code wrote.
  std::size_t scribble = std::size_t{1} << 16;
  BlockPool* pool = nullptr;  // where freed blocks go to be handed out again
  // Where set, before each read or peek of stdin that may wait, stdout holds
  // the echo of every line whose end the run was given, and of the line
  // under way no more than its bytes: (*echoEnds)[k] is the echo's size once
  // k lines are through, with lineEndSize bytes for each line's end. Not
  // where another reader shares the pipe.
  const std::vector<std::size_t>* echoEnds = nullptr;
  std::size_t lineEndSize = 2;
  FakeClipboard clipboard{*this};
  FakeClipboardChoice clipboardChoice{clipboard};

  // Seen by the test.
  std::string out, err;
  std::string console;  // stdout and stderr in the order written
  // "read NAME", "peek NAME", "wait NAME" (a peek that may wait), "splice N",
  // "seek back N", "write out N", "write err", "open NAME", "close NAME", and the
  // clipboard's steps as "clipboard STEP", all in the order they were made.
  std::vector<std::string> events;
  // Each input as the run noted it, in order.
  std::vector<TextStretch> inputs;
  // Of stdout's writes through WriteCharacters, each piece; each must hold
  // whole UTF-8 characters, as the system's conversion needs them.
  std::vector<std::string> utf8Writes;
  std::vector<std::size_t> readSizes;
  std::vector<std::size_t> allocationSizes;  // of every allocation asked for, in order
  int stdoutWrites = 0;
  int openHandles = 0;
  std::size_t liveAllocations = 0;
  std::size_t readsAfterEnd = 0;  // reads asked of a source that had already ended

 private:
  struct Open {
    std::string name;
    Source* source;
    std::unique_ptr<Source> own = nullptr;  // a file's, read from its start at each open
    bool ended = false;
    bool ctrlZGiven = false;     // in text mode: a Ctrl-Z came to the run
    std::size_t givenUpTo = 0;   // of the source's bytes, the end of those the run was given
    std::size_t linesGiven = 0;  // LFs among them, before a Ctrl-Z
    std::size_t shown = 0;       // of what the last peek showed, the bytes not spliced yet
    std::size_t lastRead = 0;    // of what the last read gave, the bytes not sought back
  };
  Open* OpenOf(Handle h, const char* what);
  void CheckAsk(Open& open, std::size_t size, const char* what);
  void CheckEchoOut(const Open& open) const;
  void Given(Open& open, Handle h, std::size_t at, const char* bytes, std::size_t size);
  ReadResult End(Open& open) const;

  std::map<Handle, Open> handles_;
  std::map<void*, std::size_t> blocks_;  // what the frame keeps to the end goes with the fake
  Handle next_ = 10;
  Open stdin_{"stdin", &stdinSource};
};

}  // namespace cliptee::test
