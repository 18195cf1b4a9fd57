// The scripted operating system: reads from tables, records what was done.
#include "fake_os.h"

#include <gtest/gtest.h>

#include "common/failure.h"
#include "common/messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace cliptee::test {

// Each step goes to steps and, once a FakeOs has linked its events, also to that shared log as
// "clipboard STEP", so one ordering covers clipboard steps and I/O alike.
void FakeClipboard::Record(const char* step) {
  steps.push_back(step);
  if (events != nullptr) events->push_back(std::string("clipboard ") + step);
}

// Openings are counted from 1, so refuseOpening = 0 never matches; with refuseOpening = 2, Take's
// first opening succeeds and the reopening after the emptying records "refused".
bool FakeClipboard::Open() {
  ++openings_;
  if (openings_ == refuseOpening) {
    Record("refused");
    return false;
  }
  Record("open");
  return true;
}

void FakeClipboard::Take() {
  // A refusal at the second opening throws after the item was already cleared, so a test sees the
  // clipboard emptied but not held.
  if (!Open()) throw Failure::Clipboard(kCannotOpenClipboard);
  Record("empty");
  hasItem = false;
  item.clear();
  Record("close");
  if (!Open()) throw Failure::Clipboard(kCannotOpenClipboard);
}

void FakeClipboard::Place(const char* text, std::size_t n) {
  Record("place");
  // A refused placing records no step of its own and changes nothing: the
  // steps are the calls the code made, and what the clipboard holds after a
  // failure is what those calls left there.
  if (placeFailure != nullptr) throw Failure::Clipboard(nullptr, placeFailure);
  hasItem = true;
  // Copies n + 1 bytes, so text must carry a NUL at text[n], which item keeps.
  item.assign(text, n + 1);
  Record("close");
}

namespace {

// Hands each call on to the clipboard the test keeps.
class StandIn final : public ClipboardBackend {
 public:
  explicit StandIn(FakeClipboard& clipboard) : clipboard_(clipboard) {}
  void Take() override { clipboard_.Take(); }
  void Place(const char* text, std::size_t n) override { clipboard_.Place(text, n); }
  HoldKeeper* Keeper() override { return clipboard_.Keeper(); }

 private:
  FakeClipboard& clipboard_;
};

}  // namespace

std::unique_ptr<ClipboardBackend> FakeClipboards::Choose(MessageSink&) {
  return std::make_unique<StandIn>(clipboard_);
}

FakeOs::~FakeOs() {
  // Only handles from OpenForReading own a Source copy; stdin_ points at the member stdinSource
  // and is not in handles_.
  for (auto& [h, open] : handles_) delete open.source;
  for (void* block : blocks_) std::free(block);
}

bool FakeOs::InTextMode(Handle h) {
  if (h == 0) return !binaryStdin;
  if (h == 1) return !binaryStdout;
  if (h == 2) return !binaryStderr;
  // Handles other than 0, 1 and 2 always count as text mode.
  return true;
}

bool FakeOs::ReadMayWait(Handle h) {
  if (h == 0) return stdinSource.mayWait;
  auto it = handles_.find(h);
  return it != handles_.end() && it->second.source->mayWait;
}

namespace {

// Takes up to size bytes off the front of s, within its front string only
// unless across; returns how many were taken.
std::size_t TakeFront(Source& s, char* to, std::size_t size, bool across) {
  // Example: reads {"ab", "cd"}, size 3, across: "ab" is taken and dropped, then "c" leaves taken
  // = 1, and 3 is returned; without across it stops after "ab" and returns 2.
  std::size_t done = 0;
  while (done < size && !s.reads.empty()) {
    const std::string& next = s.reads.front();
    std::size_t n = std::min(size - done, next.size() - s.taken);
    if (to != nullptr) std::memcpy(to + done, next.data() + s.taken, n);
    s.past.append(next, s.taken, n);
    s.taken += n;
    done += n;
    if (s.taken == next.size()) {
      s.reads.erase(s.reads.begin());
      s.taken = 0;
      // A used-up string means a Pipe that may wait must wait again before its next string counts
      // as arrived.
      s.arrived = !s.mayWait;
    }
    if (!across) break;
  }
  return done;
}

}  // namespace

std::string Source::Rest() const {
  std::string rest;
  for (const std::string& r : reads) rest += r;
  return rest.substr(reads.empty() ? 0 : taken);
}

ReadResult FakeOs::Read(Handle h, void* buffer, std::size_t size) {
  Open* open = &OpenOf(h);
  events.push_back("read " + open->name);
  readSizes.push_back(size);
  Source& s = *open->source;
  // A read after this handle already reported its end or error is counted but still served.
  if (open->ended) ++readsAfterEnd;
  if (s.reads.empty()) {
    open->ended = true;
    if (s.error) return {ReadStatus::Error, 0, readError};
    return {ReadStatus::End, 0};
  }
  std::size_t n =
      TakeFront(s, static_cast<char*>(buffer), size, s.kind == SourceKind::File);
  return {ReadStatus::Data, n};
}

SourceKind FakeOs::KindOf(Handle h) { return OpenOf(h).source->kind; }

ReadResult FakeOs::Peek(Handle h, void* buffer, std::size_t size, bool wait) {
  Open& open = OpenOf(h);
  Source& s = *open.source;
  EXPECT_EQ(s.kind, SourceKind::Pipe) << "a peek into " << open.name;
  if (open.ended) ++readsAfterEnd;
  // The writer's end, too, comes only after a wait.
  if (!s.arrived) {
    if (!wait) {
      events.push_back("peek " + open.name);
      return {ReadStatus::Later, 0};
    }
    events.push_back("wait " + open.name);
    s.arrived = true;
  } else {
    events.push_back("peek " + open.name);
  }
  if (s.reads.empty()) {
    open.ended = true;
    if (s.error) return {ReadStatus::Error, 0, readError};
    return {ReadStatus::End, 0};
  }
  // A peek moves neither taken nor past, so the following Take removes exactly what was shown.
  const std::string& next = s.reads.front();
  std::size_t n = std::min(size, next.size() - s.taken);
  std::memcpy(buffer, next.data() + s.taken, n);
  return {ReadStatus::Data, n};
}

ReadResult FakeOs::Take(Handle h, void* buffer, std::size_t size) {
  Source& s = *OpenOf(h).source;
  events.push_back("take " + std::to_string(size));
  std::size_t front = s.reads.empty() ? 0 : s.reads.front().size() - s.taken;
  EXPECT_LE(size, front) << "more taken than the last peek showed";
  // Another reader takes its bytes between the peek and this take; they move from past to others.
  // Example: front "hello", othersTake {2}, size 5: others gets "he" and the take returns Data 3,
  // "llo"; had they emptied the front, Later.
  if (!s.othersTake.empty()) {
    std::size_t theirs = std::min(s.othersTake.front(), front);
    s.othersTake.erase(s.othersTake.begin());
    std::size_t before = s.past.size();
    TakeFront(s, nullptr, theirs, false);
    s.others += s.past.substr(before);
    s.past.resize(before);
    front -= theirs;
    if (front == 0) return {ReadStatus::Later, 0};
  }
  return {ReadStatus::Data, TakeFront(s, static_cast<char*>(buffer), std::min(size, front), false)};
}

void FakeOs::Unread(Handle h, std::size_t size) {
  Source& s = *OpenOf(h).source;
  events.push_back("unread " + std::to_string(size));
  EXPECT_EQ(s.kind, SourceKind::File);
  EXPECT_LE(size, s.past.size()) << "more put back than was read";
  // Clamped so that a too-large size, already reported, cannot underflow past.
  size = std::min(size, s.past.size());
  std::string back = s.past.substr(s.past.size() - size);
  s.past.resize(s.past.size() - size);
  // The put-back bytes are joined to the front string's unread rest. Example: reads {"abcdef"},
  // read 4, unread 2: past "ab", front "cdef", taken 0.
  if (!s.reads.empty()) {
    back += s.reads.front().substr(s.taken);
    s.reads.front() = back;
  } else if (!back.empty()) {
    s.reads.push_back(back);
  }
  s.taken = 0;
}

bool FakeOs::Write(Handle h, const void* data, std::size_t size) {
  std::string bytes(static_cast<const char*>(data), size);
  if (h == 1) {
    // Counted even when failStdout refuses the write, which then adds nothing to out or console.
    ++stdoutWrites;
    events.push_back("write out " + std::to_string(size));
    if (failStdout) return false;
    out += bytes;
  } else if (h == 2) {
    events.push_back("write err");
    err += bytes;
  } else {
    return false;
  }
  console += bytes;
  return true;
}

OpenResult FakeOs::OpenForReading(const char* name) {
  events.push_back(std::string("open ") + name);
  auto it = files.find(name);
  if (it == files.end() || it->second.open == FileOpen::Fails) return {OpenStatus::Failed, 0};
  if (it->second.open == FileOpen::NoMemory) return {OpenStatus::NoMemory, 0};
  // Handles start at 10, so none collides with 0, 1 or 2.
  Handle h = next_++;
  // Each open reads the file from its start, as a new handle would.
  handles_[h] = Open{name, new Source(it->second.source)};
  ++openHandles;
  return {OpenStatus::Opened, h};
}

void FakeOs::Close(Handle h) {
  auto it = handles_.find(h);
  // An unknown or already closed handle leaves no event and no change to openHandles.
  if (it == handles_.end()) return;
  events.push_back("close " + it->second.name);
  delete it->second.source;
  handles_.erase(it);
  --openHandles;
}

void* FakeOs::Allocate(std::size_t size) {
  ++allocations_;
  // The count includes allocations failed by size; 0 never matches.
  if (allocations_ == failAllocationNumber) return nullptr;
  auto it = std::find(failAllocationsOfSize.begin(), failAllocationsOfSize.end(), size);
  if (it != failAllocationsOfSize.end()) {
    // Only the first matching entry is removed, so a size listed twice fails twice.
    failAllocationsOfSize.erase(it);
    return nullptr;
  }
  void* block = std::malloc(size);
  if (block == nullptr) return nullptr;
  ++liveAllocations;
  blocks_.insert(block);
  return block;
}

void FakeOs::Free(void* block) {
  if (block == nullptr) return;
  --liveAllocations;
  blocks_.erase(block);
  std::free(block);
}

void FakeOs::DescribeError(int error, char* text, std::size_t size) {
  std::snprintf(text, size, "fake error %d", error);
}

bool FakeOs::WriteUtf8(Handle h, const char* text, std::size_t size) {
  return Write(h, text, size);
}

// Throwing keeps Terminate from returning while letting a test catch the status.
void FakeOs::Terminate(unsigned status) { throw Terminated{status}; }

}  // namespace cliptee::test
