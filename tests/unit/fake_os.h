// A scripted operating system and clipboard for the unit tests.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/os.h"
#include <memory>

#include "clipboard/clipboard_backend.h"

namespace cliptee::test {

// Thrown by FakeOs::Terminate, so a test sees the status of an immediate end.
struct Terminated {
  unsigned status;
};

// What one source hands out: each string is what one read delivers (cut to
// the size asked for, the rest kept for the next read); error ends it with
// a read error instead of the end.
// Of a File, a read gives all it asks for, across the strings. Of a Pipe,
// each string is what the pipe holds at one time: a look shows the rest of
// the front string, and once that is taken the next one comes only after a
// wait (when mayWait).
struct Source {
  std::vector<std::string> reads;
  bool error = false;
  bool mayWait = true;
  SourceKind kind = SourceKind::Stream;
  std::size_t taken = 0;  // bytes of reads.front() already delivered
  bool arrived = true;    // a Pipe's front string is there without a wait
  std::string past;       // every byte taken so far
  // Another reader of a Pipe: before each Take, it takes the next count of
  // bytes off the pipe's front, after cliptee's look and before its take.
  std::vector<std::size_t> othersTake;
  std::string others;  // what that reader got

  // What a reader after this one would find.
  std::string Rest() const;
};

enum class FileOpen { Opens, Fails, NoMemory };

struct FakeFile {
  FileOpen open = FileOpen::Opens;
  Source source;
};

// Modelled on a clipboard with a hold, as the system sees it: taking it
// opens, empties, closes and opens again; placing the text closes it. With
// holdsHere, it is held in this process as a display's clipboard is, and
// records what the run's reads and writes tell it.
class FakeClipboard final : public ClipboardBackend, public HoldKeeper {
 public:
  void Take() override;
  void Place(const char* text, std::size_t n) override;
  HoldKeeper* Keeper() override { return holdsHere ? this : nullptr; }
  void AnswerRequests() override { Record("answer"); }
  void HandOnBeforeWait() override { Record("hand on"); }

  std::vector<std::string> steps;  // "open", "refused", "empty", "close", "place", ...
  int refuseOpening = 0;           // refuse this opening (1 = the first), 0 = none
  const char* placeFailure = nullptr;
  bool holdsHere = false;
  bool hasItem = false;
  std::string item;  // the bytes placed, NUL included
  // Where each step also goes, as "clipboard STEP", so that a test can see
  // the steps among the reads and writes; the FakeOs points it at its events.
  std::vector<std::string>* events = nullptr;

 private:
  void Record(const char* step);
  bool Open();

  int openings_ = 0;
};

// The one clipboard there is, which the test keeps: the run gets a stand-in
// for it.
class FakeClipboards final : public ClipboardChoice {
 public:
  explicit FakeClipboards(FakeClipboard& clipboard) : clipboard_(clipboard) {}
  std::unique_ptr<ClipboardBackend> Choose(MessageSink& messages) override;
  const char* Usage() const override { return "the clipboard notes\n"; }

 private:
  FakeClipboard& clipboard_;
};

class FakeOs final : public Os {
 public:
  FakeOs() { clipboard.events = &events; }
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
  ReadResult Take(Handle h, void* buffer, std::size_t size) override;
  void Unread(Handle h, std::size_t size) override;
  bool Write(Handle h, const void* data, std::size_t size) override;
  int KeepRoomForFiles() override { return roomForFilesError; }
  OpenResult OpenForReading(const char* name) override;
  void Close(Handle h) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  void DescribeError(int error, char* text, std::size_t size) override;
  bool WriteUtf8(Handle h, const char* text, std::size_t size) override;
  bool SlashStartsPaths() override { return slashStartsPaths; }
  [[noreturn]] void Terminate(unsigned status) override;

  // Set up by the test.
  Source stdinSource;
  std::map<std::string, FakeFile> files;
  bool slashStartsPaths = false;
  bool binaryStdin = false, binaryStdout = false, binaryStderr = false;
  bool failStdout = false;
  int readError = 5;  // the number a Source's error carries
  int roomForFilesError = 0;
  std::vector<std::size_t> failAllocationsOfSize;  // each fails once, in order met
  int failAllocationNumber = 0;                    // the nth allocation fails (1 = first)
  FakeClipboard clipboard;
  FakeClipboards clipboards{clipboard};

  // Seen by the test.
  std::string out, err;
  std::string console;              // stdout and stderr in the order written
  // "read NAME", "peek NAME", "wait NAME" (a peek that waited), "take N",
  // "unread N", "write out N", "write err", "open NAME", "close NAME", and the
  // clipboard's steps as "clipboard STEP", all in the order they were made.
  std::vector<std::string> events;
  std::vector<std::size_t> readSizes;
  int stdoutWrites = 0;
  int openHandles = 0;
  std::size_t liveAllocations = 0;
  std::size_t readsAfterEnd = 0;  // reads asked of a source that had already ended

 private:
  struct Open {
    std::string name;
    Source* source;
    bool ended = false;
  };
  Open& OpenOf(Handle h) { return h == 0 ? stdin_ : handles_.at(h); }

  std::map<Handle, Open> handles_;
  std::set<void*> blocks_;  // what the frame keeps to the end is freed with the fake
  Handle next_ = 10;
  int allocations_ = 0;
  Open stdin_{"stdin", &stdinSource};
};

}  // namespace cliptee::test
