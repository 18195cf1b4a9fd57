// The operating system as the run sees it: the one seam that tests replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/text_form.h"
#include "common/write_now.h"

namespace cliptee {

// A file descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;

// The results below are the system's answers, not failures of the run: the
// run decides what each means. An Error of a read ends that input alone
// (one line names it, the run goes on to the next input, and the status
// says the text is not all there); so does a Failed open (" cannot open!").
// Only an open without memory (OpenStatus::NoMemory) and no descriptor
// left for the files (KeepDescriptorForFiles) end the run, as a Failure.

// Later comes only from a Peek that was told not to wait: nothing is there yet.
enum class ReadStatus : std::uint8_t { Data, End, Error, Later };
struct ReadResult {
  ReadStatus status;
  std::size_t count;  // bytes delivered, > 0 only with Data
  int error = 0;      // with Error: the system's number for what failed
};

// How an input may be read ahead of its refills, which stay the same either way.
enum class SourceKind : std::uint8_t {
  Stream,  // a console, a socket, a device: a refill at a time, as it comes
  File,    // a regular file: large reads, the offset set back after a Ctrl-Z
  Pipe,    // a pipe or FIFO: large peeks, and only what the refills used is spliced
};

// How an input's bytes are taken: as they are; as they are unless its
// first bytes make it UTF-16 (TextInput::DetectUtf16); or as the characters
// typed at a console, which Read gives in UTF-8.
enum class InputReading : std::uint8_t { Bytes, DetectUtf16, Typed };

// Which bytes of a name the terminal behind a handle would take as its own
// controls, so that a message shows them as escapes rather than letting
// them act; None where no terminal is there (a file, a pipe), which gets
// every name byte for byte.
enum class TerminalControls : std::uint8_t {
  None,
  Utf8,      // a terminal of UTF-8: C0, DEL, and C1 as U+0080 to U+009F
  EightBit,  // a terminal of single bytes (ISO 8859): C0, DEL, and C1 as 0x80 to 0x9F
};

enum class OpenStatus { Opened, Failed, NoMemory };
struct OpenResult {
  OpenStatus status;
  Handle handle;  // valid only with Opened
};

class Os {
 public:
  virtual ~Os() = default;

  virtual Handle StdIn() = 0;
  virtual Handle StdOut() = 0;
  virtual Handle StdErr() = 0;

  // False only for a standard handle that was handed over in binary mode.
  virtual bool InTextMode(Handle h) = 0;
  // True when a read on h can wait for a writer (a pipe, a console, a FIFO),
  // false for a regular file, which always has its bytes ready.
  virtual bool ReadMayWait(Handle h) = 0;

  // One read of at most size bytes; waits only until some bytes are ready.
  [[nodiscard]] virtual ReadResult Read(Handle h, void* buffer, std::size_t size) = 0;

  // How h may be read ahead. Where the system cannot peek into a pipe
  // without taking from it, a pipe is a Stream.
  virtual SourceKind KindOf(Handle) { return SourceKind::Stream; }
  // A Pipe: copies at most size of the bytes h holds now into buffer without
  // taking them; with wait, first waits until some are there or the writers
  // are gone (End). Without wait, Later when none are there yet.
  [[nodiscard]] virtual ReadResult Peek(Handle, void*, std::size_t, bool /*wait*/) {
    return {ReadStatus::Error, 0};
  }
  // A Pipe: splices at most size bytes from its front into buffer without
  // waiting, and only what it splices: the bytes the last Peek showed, unless
  // another reader of the pipe took some of them meanwhile, so that each
  // byte goes to one reader. Later when another took them all.
  [[nodiscard]] virtual ReadResult Splice(Handle, void*, std::size_t) {
    return {ReadStatus::Error, 0};
  }
  // A File: seeks the offset back by size bytes, which the last Read took.
  virtual void SeekBack(Handle, std::size_t /*size*/) {}

  // How h's bytes are to be taken.
  virtual InputReading ReadingOf(Handle /*h*/) { return InputReading::Bytes; }
  // After each input read from h: where its bytes begin in the text, and
  // the form they came in, so that the clipboard can make each item of them.
  virtual void NoteInput(Handle /*h*/, std::size_t /*start*/, TextForm /*form*/) {}

  // Writes all size bytes, waiting as long as that takes; false when that failed.
  virtual bool Write(Handle h, const void* data, std::size_t size) = 0;
  // Writes what goes without waiting, and says why it stopped: WouldWait
  // also where the system has no way to tell (nothing written then), and
  // Interrupted where a signal came. Without such a way, as Write.
  [[nodiscard]] virtual WriteNowResult WriteNow(Handle h, const void* data, std::size_t size) {
    bool written = Write(h, data, size);
    return {written ? WriteNowStatus::Done : WriteNowStatus::Failed, written ? size : 0};
  }

  // Before the clipboard is claimed, where files are to be read: keeps a
  // descriptor for one open file from here on, so that what the clipboard
  // opens later cannot leave a readable file unopenable. 0, or the system's
  // error number where not even that descriptor is there.
  [[nodiscard]] virtual int KeepDescriptorForFiles() { return 0; }
  // After the last input: the descriptor kept for reading goes, so that the
  // clipboard has it for placing the text.
  virtual void InputsDone() {}
  // Whether opening name may wait: a FIFO waits for its writer, a device
  // may wait for its line; a regular file, a folder or a missing name not.
  virtual bool OpenMayWait(const char* /*name*/) { return false; }
  // Opens an existing file for reading only; never creates one.
  [[nodiscard]] virtual OpenResult OpenForReading(const char* name) = 0;
  virtual void Close(Handle h) = 0;

  [[nodiscard]] virtual void* Allocate(std::size_t size) = 0;  // nullptr on failure
  virtual void Free(void* block) = 0;

  // The system's phrase for an error number of a ReadResult, NUL-terminated
  // in text[0..size).
  virtual void DescribeError(int error, char* text, std::size_t size) {
    std::snprintf(text, size, "error %d", error);
  }

  // Of the terminal behind h, if any, which bytes it takes as controls.
  virtual TerminalControls ControlsOf(Handle /*h*/) { return TerminalControls::None; }
  // Writes text in UTF-8 to h in the form the console or file behind it
  // shows correctly; false when that failed.
  virtual bool WriteUtf8(Handle h, const char* text, std::size_t size) = 0;
  // Writes the echo of an input that the text holds as UTF-8 (HeldAsUtf8):
  // on a console its characters, into a file or a pipe in the code page
  // such an input's bytes come in on this system; false when that failed.
  virtual bool WriteCharacters(Handle h, const char* text, std::size_t size, TextForm /*form*/) {
    return WriteUtf8(h, text, size);
  }

  // True where absolute paths begin with a slash, so that an argument such
  // as /tmp/a.txt names a file rather than an option.
  virtual bool SlashStartsPaths() = 0;

  // Ends the process at once with status: no exit procedures, nothing flushed.
  [[noreturn]] virtual void Terminate(unsigned status) = 0;
};

// Owns a block from Os::Allocate and gives it back to the same Os.
struct OsBlockFree {
  Os* os;
  void operator()(char* block) const { os->Free(block); }
};
using OsBlock = std::unique_ptr<char, OsBlockFree>;

// Empty when the allocation failed.
inline OsBlock AllocateBlock(Os& os, std::size_t size) {
  return OsBlock(static_cast<char*>(os.Allocate(size)), OsBlockFree{&os});
}

}  // namespace cliptee
