// The scripted operating system: reads from tables, records what was done, checks each call.
#include "fake_os.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "violation.h"

namespace cliptee::test {

namespace {

// A run holds its text block and a line buffer at most at one time, and the
// frame a block or two: a few kept cover them all.
constexpr std::size_t kSparesKept = 4;

}  // namespace

// Frees only the spares still kept; a block handed out again has left spare_ and is freed by the
// FakeOs that holds it.
BlockPool::~BlockPool() {
  for (auto& [block, size] : spare_) std::free(block);
}

// Gives the first spare of exactly this size and removes it from the list, so no block is handed
// out twice; a spare of any other size, larger or not, is never given. Null when none match, and
// Allocate then falls back to malloc.
void* BlockPool::Reuse(std::size_t size) {
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (it->second != size) continue;
    void* block = it->first;
    spare_.erase(it);
    return block;
  }
  return nullptr;
}

// With kSparesKept (4) spares already kept, the oldest is freed first: a fifth Keep frees the
// first block kept and appends the fifth, so the list holds the latest four.
void BlockPool::Keep(void* block, std::size_t size) {
  if (spare_.size() == kSparesKept) {
    std::free(spare_.front().first);
    spare_.erase(spare_.begin());
  }
  spare_.emplace_back(block, size);
}

// Frees every block still handed out when the fake goes; a pool's spares are left to the pool's
// own destructor.
FakeOs::~FakeOs() {
  for (auto& [block, size] : blocks_) std::free(block);
}

// Handle 0 is always stdin; any other handle must be one that OpenForReading gave and Close has
// not removed. An unknown handle is reported and yields null, which each caller turns into an
// error result or into doing nothing.
FakeOs::Open* FakeOs::OpenOf(Handle h, const char* what) {
  if (h == 0) return &stdin_;
  auto it = handles_.find(h);
  CheckRule(it != handles_.end(), "%s of handle %td, which is no open input", what,
            static_cast<std::ptrdiff_t>(h));
  return it == handles_.end() ? nullptr : &it->second;
}

// Handles 1 and 2 are outputs and are never looked up; any other handle is in text mode only if it
// is open, and an unknown one is also reported by OpenOf.
bool FakeOs::InTextMode(Handle h) {
  if (h == 0) return !binaryStdin;
  if (h == 1) return !binaryStdout;
  if (h == 2) return !binaryStderr;
  return OpenOf(h, "the mode") != nullptr;  // a named file is read in text mode
}

bool FakeOs::ReadMayWait(Handle h) {
  Open* open = OpenOf(h, "whether a read may wait");
  return open != nullptr && open->source->mayWait;
}

// After the report, an unknown handle counts as a stream.
SourceKind FakeOs::KindOf(Handle h) {
  Open* open = OpenOf(h, "the kind");
  return open == nullptr ? SourceKind::Stream : open->source->kind;
}

// Whatever is asked of an input: some bytes, and only while it has not
// ended, by its end or by a Ctrl-Z it gave in text mode.
void FakeOs::CheckAsk(Open& open, std::size_t size, const char* what) {
  // The counter rises before the checks, so a test can count the asks made after an end.
  if (open.ended) ++readsAfterEnd;
  const char* name = open.name.c_str();
  CheckRule(size > 0, "%s of no bytes of %s", what, name);
  CheckRule(!open.ended, "%s of %s after its end", what, name);
  CheckRule(!open.ctrlZGiven, "%s of %s after the Ctrl-Z at or before byte %zu", what, name,
            open.givenUpTo);
}

// The run has been given bytes[0..size), the source's bytes from at on: the
// lines whose end is among them have come in.
void FakeOs::Given(Open& open, Handle h, std::size_t at, const char* bytes, std::size_t size) {
  // Bytes before givenUpTo were counted already, so only the new part counts: with givenUpTo 10,
  // at 6 and size 8, begin is bytes + 4, 4 bytes are counted and givenUpTo becomes 14. A read
  // within what was given, or any after a Ctrl-Z, changes nothing.
  std::size_t end = at + size;
  if (end <= open.givenUpTo || open.ctrlZGiven) return;
  const char* begin = bytes + (open.givenUpTo > at ? open.givenUpTo - at : 0);
  std::size_t counted = static_cast<std::size_t>(bytes + size - begin);
  open.givenUpTo = end;
  // The first 0x1A ends the counting: LFs after it are not lines given, and ctrlZGiven makes every
  // later ask a violation.
  if (InTextMode(h) && !detectsUtf16) {
    if (const void* z = std::memchr(begin, 0x1A, counted)) {
      counted = static_cast<std::size_t>(static_cast<const char*>(z) - begin);
      open.ctrlZGiven = true;
    }
  }
  open.linesGiven += static_cast<std::size_t>(std::count(begin, begin + counted, '\n'));
}

// Before a read or peek of stdin that may wait, the echo of what came in is out.
void FakeOs::CheckEchoOut(const Open& open) const {
  const Source& s = *open.source;
  if (echoEnds == nullptr || &open != &stdin_ || !s.others.empty() || !s.othersRead.empty()) return;
  std::size_t lines = open.linesGiven;
  // lines + 1 must index echoEnds; where the table is too short the report stands alone and the
  // range check is skipped.
  CheckRule(lines + 1 < echoEnds->size(), "%zu lines came in, the echo has %zu", lines,
            echoEnds->size() - 1);
  if (lines + 1 >= echoEnds->size()) return;
  std::size_t low = (*echoEnds)[lines];
  std::size_t next = (*echoEnds)[lines + 1];
  // The echo may reach from the end of the k lines through the next line's bytes without its line
  // end: low 10, next 17, lineEndSize 2 give high 15. A next entry less than a line end past low
  // leaves only low.
  std::size_t high = next - low >= lineEndSize ? next - lineEndSize : low;
  CheckRule(out.size() >= low && out.size() <= high,
            "before a wait after %zu lines: %zu echo bytes out, expected %zu..%zu", lines,
            out.size(), low, high);
}

// Marks the input ended, so any later ask is reported; a source with error gives Error carrying
// readError, any other gives End, both with no bytes.
ReadResult FakeOs::End(Open& open) const {
  open.ended = true;
  if (open.source->error) return {ReadStatus::Error, 0, readError};
  return {ReadStatus::End, 0};
}

ReadResult FakeOs::Read(Handle h, void* buffer, std::size_t size) {
  Open* open = OpenOf(h, "a read");
  if (open == nullptr) return {ReadStatus::Error, 0, readError};
  Source& s = *open->source;
  CheckAsk(*open, size, "a read");
  CheckRule(s.kind != SourceKind::Pipe, "a read of %s, a pipe, which is to be peeked into",
            open->name.c_str());
  if (s.mayWait) CheckEchoOut(*open);
  events.push_back("read " + open->name);
  readSizes.push_back(size);
  if (s.AtEnd()) return End(*open);
  // Only a file without shortReads may fill one read across several scripted pieces; any other
  // source gives at most what is left of its front piece.
  bool across = s.kind == SourceKind::File && !s.shortReads;
  std::size_t front = s.FrontLeft();
  std::size_t at = s.Offset();
  char* to = static_cast<char*>(buffer);
  std::size_t n = s.TakeFront(to, size, across, s.past);
  open->lastRead = n;
  Given(*open, h, at, to, n);
  // With overstates, a read that stops short of the front piece reports the front piece's size
  // instead of the n bytes it copied.
  return {ReadStatus::Data, s.overstates && !across && front > n ? front : n};
}

ReadResult FakeOs::Peek(Handle h, void* buffer, std::size_t size, bool wait) {
  Open* open = OpenOf(h, "a peek");
  if (open == nullptr) return {ReadStatus::Error, 0, readError};
  Source& s = *open->source;
  CheckAsk(*open, size, "a peek");
  CheckRule(s.kind == SourceKind::Pipe, "a peek into %s, which is no pipe", open->name.c_str());
  // Reset at every peek, so a splice may take only what this latest peek showed.
  open->shown = 0;
  events.push_back((wait ? "wait " : "peek ") + open->name);
  if (wait && s.mayWait) CheckEchoOut(*open);
  // The writer's end, too, comes only after a wait.
  if (!s.arrived) {
    // Before its first wait a pipe answers a plain peek with Later; the first waiting peek sets
    // arrived, and from then on every peek sees data or the end.
    if (!wait) return {ReadStatus::Later, 0};
    s.arrived = true;
  }
  if (s.AtEnd()) return End(*open);
  std::size_t n = std::min(size, s.FrontLeft());
  // Copies without taking: the bytes stay at the front, s.taken into its piece, for the splice to
  // take.
  std::memcpy(buffer, s.reads[s.next].data() + s.taken, n);
  open->shown = n;
  // What another reader may take first has not come to the run yet.
  if (s.othersRead.empty() && s.others.empty())
    Given(*open, h, s.Offset(), static_cast<const char*>(buffer), n);
  return {ReadStatus::Data, n};
}

ReadResult FakeOs::Splice(Handle h, void* buffer, std::size_t size) {
  Open* open = OpenOf(h, "a splice");
  if (open == nullptr) return {ReadStatus::Error, 0, readError};
  Source& s = *open->source;
  events.push_back("splice " + std::to_string(size));
  CheckRule(s.kind == SourceKind::Pipe, "a splice from %s, which is no pipe", open->name.c_str());
  CheckRule(size <= open->shown, "%zu bytes spliced at byte %zu, of %zu the last peek showed", size,
            s.Offset(), open->shown);
  std::size_t front = s.FrontLeft();
  // A scripted other reader takes its share first, into others rather than past: with shown 8, a
  // share of 3 and a front of 5, shown becomes 5 and a splice of 4 gets 2. Where the share empties
  // the front, the run gets Later and must peek again.
  if (!s.othersRead.empty()) {
    std::size_t theirs = std::min(s.othersRead.front(), front);
    s.othersRead.erase(s.othersRead.begin());
    s.TakeFront(nullptr, theirs, false, s.others);
    open->shown -= std::min(open->shown, theirs);
    front -= theirs;
    if (front == 0) return {ReadStatus::Later, 0};
  }
  std::size_t at = s.Offset();
  char* to = static_cast<char*>(buffer);
  std::size_t n = s.TakeFront(to, std::min(size, front), false, s.past);
  open->shown -= std::min(open->shown, n);
  Given(*open, h, at, to, n);
  return {ReadStatus::Data, n};
}

void FakeOs::SeekBack(Handle h, std::size_t size) {
  Open* open = OpenOf(h, "a seek back");
  if (open == nullptr) return;
  Source& s = *open->source;
  events.push_back("seek back " + std::to_string(size));
  CheckRule(s.kind == SourceKind::File, "a seek back in %s, which is no file", open->name.c_str());
  CheckRule(size <= open->lastRead, "a seek back by %zu bytes at byte %zu, of %zu the last read gave",
            size, s.past.size(), open->lastRead);
  // Clamped to the bytes taken so far, so PutBack never goes before the source's start even after
  // a report; lastRead shrinks so two seeks back together stay within one read.
  size = std::min(size, s.past.size());
  s.PutBack(size);
  open->lastRead -= std::min(open->lastRead, size);
}

bool FakeOs::Write(Handle h, const void* data, std::size_t size) {
  std::string bytes(static_cast<const char*>(data), size);
  if (h == 1) {
    ++stdoutWrites;
    events.push_back("write out " + std::to_string(size));
    // A failed stdout write is still counted and recorded, but nothing reaches out or console.
    if (failStdout) return false;
    out += bytes;
  } else if (h == 2) {
    events.push_back("write err");
    err += bytes;
  } else {
    CheckRule(false, "a write to handle %td", static_cast<std::ptrdiff_t>(h));
    return false;
  }
  console += bytes;
  return true;
}

OpenResult FakeOs::OpenForReading(const char* name) {
  // The open is recorded even where it fails; a name not in files fails as FileOpen::Fails does.
  // Handles start at next_, 10, clear of 0, 1 and 2.
  events.push_back(std::string("open ") + name);
  auto it = files.find(name);
  if (it == files.end() || it->second.open == FileOpen::Fails) return {OpenStatus::Failed, 0};
  if (it->second.open == FileOpen::NoMemory) return {OpenStatus::NoMemory, 0};
  Handle h = next_++;
  // Each open reads the file from its start, as a new handle would.
  auto source = std::make_unique<Source>(it->second.source);
  Source* s = source.get();
  handles_[h] = Open{.name = name, .source = s, .own = std::move(source)};
  ++openHandles;
  return {OpenStatus::Opened, h};
}

void FakeOs::Close(Handle h) {
  auto it = handles_.find(h);
  // Closing stdin or an unknown handle is reported; only handles from OpenForReading lower
  // openHandles.
  CheckRule(it != handles_.end(), "handle %td closed, which is not open",
            static_cast<std::ptrdiff_t>(h));
  if (it == handles_.end()) return;
  events.push_back("close " + it->second.name);
  handles_.erase(it);
  --openHandles;
}

void* FakeOs::Allocate(std::size_t size) {
  // Recorded before any failure, so failAllocationNumber counts failed asks too: 2 fails the
  // second ask whatever its size. Each matching size entry is erased as used, so it fails one
  // allocation.
  allocationSizes.push_back(size);
  if (allocationSizes.size() == static_cast<std::size_t>(failAllocationNumber)) return nullptr;
  auto it = std::find(failAllocationsOfSize.begin(), failAllocationsOfSize.end(), size);
  if (it != failAllocationsOfSize.end()) {
    failAllocationsOfSize.erase(it);
    return nullptr;
  }
  void* block = pool != nullptr ? pool->Reuse(size) : nullptr;
  if (block == nullptr) block = std::malloc(size);
  if (block == nullptr) return nullptr;
  // Only the first scribble bytes are set; a larger block keeps whatever the rest held.
  std::memset(block, 0xA5, std::min(size, scribble));
  ++liveAllocations;
  blocks_[block] = size;
  return block;
}

void FakeOs::Free(void* block) {
  if (block == nullptr) return;
  auto it = blocks_.find(block);
  // An unknown block is reported and left alone; a null one is ignored without a report.
  CheckRule(it != blocks_.end(), "a block freed that is not handed out");
  if (it == blocks_.end()) return;
  --liveAllocations;
  if (pool != nullptr) {
    pool->Keep(block, it->second);
  } else {
    std::free(block);
  }
  blocks_.erase(it);
}

bool FakeOs::HoldsBlockAt(const void* start, std::size_t size) const {
  auto it = blocks_.find(const_cast<void*>(start));
  // start must be a block's own start: a pointer inside a block, or a size past the block's end,
  // does not count.
  return it != blocks_.end() && size <= it->second;
}

void FakeOs::DescribeError(int error, char* text, std::size_t size) {
  if (errorPhrase != nullptr) {
    // snprintf cuts the phrase to size bytes, NUL included.
    std::snprintf(text, size, "%s", errorPhrase);
    return;
  }
  std::snprintf(text, size, "fake error %d", error);
}

namespace {

// Whether p[0..size) neither starts nor ends within a UTF-8 sequence.
bool WholeUtf8(const char* p, std::size_t size) {
  auto lead = [](unsigned char b) -> std::size_t {
    // A continuation byte as a lead gives 0 and fails at once; F8..FF count as four. Only lengths
    // are checked, not the bytes within: E2 82 at the end fails, as three bytes are needed and two
    // are left.
    return b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  };
  std::size_t i = 0;
  while (i < size) {
    std::size_t length = lead(static_cast<unsigned char>(p[i]));
    if (length == 0 || size - i < length) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool FakeOs::WriteUtf8(Handle h, const char* text, std::size_t size) {
  // Unlike WriteCharacters, neither checked for whole characters nor kept in utf8Writes.
  return Write(h, text, size);
}

bool FakeOs::WriteCharacters(Handle h, const char* text, std::size_t size, TextForm form) {
  // Only stdout's pieces are kept and checked; a piece for stderr goes straight to Write.
  CheckRule(HeldAsUtf8(form), "the echo of bytes written as characters");
  if (h == StdOut()) {
    utf8Writes.emplace_back(text, size);
    CheckRule(WholeUtf8(text, size), "a UTF-8 write of %zu bytes cuts a character", size);
  }
  return Write(h, text, size);
}

// Throws instead of returning, so the run stops there and the test catches the status.
void FakeOs::Terminate(unsigned status) { throw Terminated{status}; }

}  // namespace cliptee::test
