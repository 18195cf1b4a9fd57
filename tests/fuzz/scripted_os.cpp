// The scripted operating system: each call checked against what the run may do.
#include "scripted_os.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/text_buffer.h"
#include "app/text_input.h"
#include "check.h"

namespace cliptee::fuzz {

// Records opening, emptying, closing and opening again, and drops any earlier item. A later Place
// adds "p" and then "c", so one take and one place leave steps as "oecopc".
void ScriptedClipboard::Take() {
  steps += "oeco";
  hasItem = false;
  placed.clear();
}

namespace {

// Forwards both calls to the ScriptedClipboard it refers to, so steps, placed and hasItem are all
// kept there. It owns nothing and must not outlive that clipboard.
class StandIn final : public ClipboardBackend {
 public:
  explicit StandIn(ScriptedClipboard& clipboard) : clipboard_(clipboard) {}
  void Take() override { clipboard_.Take(); }
  void Place(const char* text, std::size_t n) override { clipboard_.Place(text, n); }

 private:
  ScriptedClipboard& clipboard_;
};

}  // namespace

// Each call hands out a new forwarder to this same clipboard; the message sink is not used.
std::unique_ptr<ClipboardBackend> ScriptedClipboard::Choose(MessageSink&) {
  return std::make_unique<StandIn>(*this);
}

// The text must be the one block Allocate handed out, still in use, no longer than kCapacity and
// NUL at n. Only then is a copy kept and the close recorded.
void ScriptedClipboard::Place(const char* text, std::size_t n) {
  steps += 'p';
  FUZZ_CHECK(n <= TextBuffer::kCapacity, "the clipboard got %zu bytes", n);
  FUZZ_CHECK(os_.blockInUse() && text == os_.block(), "the text is not the text block");
  FUZZ_CHECK(text[n] == '\0', "the text is not NUL-terminated at its size %zu", n);
  placed.assign(text, n);
  hasItem = true;
  steps += 'c';
}

// The text block is allocated once and kept across runs, so it is released only here.
ScriptedOs::~ScriptedOs() { std::free(block_); }

// Resets every per-run cursor so one ScriptedOs serves many runs in turn. The text block and
// liveAllocations carry over from earlier runs.
void ScriptedOs::Start(const InputCase& c, const std::uint8_t* bytes, std::size_t size,
                       Feed feed, std::uint64_t cutSeed, const Model& model, std::size_t dirty) {
  case_ = &c;
  model_ = &model;
  bytes_ = bytes;
  size_ = size;
  feed_ = feed;
  offset_ = 0;
  delivered_ = 0;
  linesDelivered_ = 0;
  ctrlZDelivered_ = false;
  ended_ = false;
  arrived_ = true;
  shown_ = 0;
  lastRead_ = 0;
  cutter_ = Cutter(cutSeed);
  // A Cut Stream takes its first size at its first read, as it always has,
  // so that a corpus input still cuts its reads where it did.
  cuttingEnd_ = 0;
  // Refills and Pipe hand out bytes only up to cuttingEnd_, so they need their first cutting now;
  // Cut draws a size from cutter_ inside each Read instead.
  if (feed == Feed::Refills || feed == Feed::Pipe) NextCutting();
  dirty_ = std::min(dirty, TextBuffer::kBlockSize);
  out.clear();
  err.clear();
  calls.clear();
  clipboard_.steps.clear();
  clipboard_.placed.clear();
  clipboard_.hasItem = false;
}

// Handles 0, 1 and 2 are the ones StdIn, StdOut and StdErr return. Stderr is always in text mode,
// and any other handle fails the check.
bool ScriptedOs::InTextMode(Handle h) {
  if (h == 0) return case_->textIn;
  if (h == 1) return case_->textOut;
  FUZZ_CHECK(h == 2, "mode asked of handle %td", static_cast<std::ptrdiff_t>(h));
  return true;
}

bool ScriptedOs::ReadMayWait(Handle h) {
  FUZZ_CHECK(h == 0, "ReadMayWait on handle %td", static_cast<std::ptrdiff_t>(h));
  return case_->mayWait;
}

// Before a read or peek that can wait, every line whose end came in must be
// out, and of the line under way at most the bytes that came in.
void ScriptedOs::CheckEchoFlushed() const {
  if (case_->options.noEcho) {
    FUZZ_CHECK(out.empty(), "echo written under /n");
    return;
  }
  // With 2 lines delivered, echoEnds[2] = 10, echoEnds[3] = 15 and lineEndSize 2, stdout must hold
  // 10 to 13 bytes. Part of the next line's echo may be out, but not its line end.
  std::size_t low = model_->echoEnds[linesDelivered_];
  std::size_t high = model_->echoEnds[linesDelivered_ + 1] - model_->lineEndSize;
  FUZZ_CHECK(out.size() >= low && out.size() <= high,
             "before a wait after %zu lines: %zu echo bytes out, expected %zu..%zu",
             linesDelivered_, out.size(), low, high);
}

// Rejects zero-size reads, and any read after End was returned or after a Ctrl-Z was seen in text
// mode.
void ScriptedOs::CheckMayRead(Handle h, std::size_t size, const char* what) const {
  FUZZ_CHECK(h == 0, "%s of handle %td", what, static_cast<std::ptrdiff_t>(h));
  FUZZ_CHECK(size > 0, "%s of no bytes", what);
  FUZZ_CHECK(!ctrlZDelivered_, "%s on after the Ctrl-Z at or before byte %zu", what,
             delivered_);
  FUZZ_CHECK(!ended_, "%s on after the end", what);
}

// The run has now seen stdin up to end: the lines there have come in.
void ScriptedOs::See(std::size_t end) {
  // Only moves forward. In text mode, LFs after a Ctrl-Z are not counted. For "a\nb\x1Ac\n",
  // See(6) counts one line and sets ctrlZDelivered_.
  if (end <= delivered_ || ctrlZDelivered_) return;
  const std::uint8_t* from = bytes_ + delivered_;
  std::size_t counted = end - delivered_;
  delivered_ = end;
  if (case_->textIn) {
    if (const void* z = std::memchr(from, 0x1A, counted)) {
      counted = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - from);
      ctrlZDelivered_ = true;
    }
  }
  linesDelivered_ += static_cast<std::size_t>(std::count(from, from + counted, '\n'));
}

void ScriptedOs::NextCutting() {
  // The next cutting never passes the end. From offset 100 of 120 bytes, a draw of 50 ends the
  // cutting at 120.
  cuttingEnd_ = offset_ + std::min(size_ - offset_, cutter_.Next());
}

ReadResult ScriptedOs::Read(Handle h, void* buffer, std::size_t size) {
  CheckMayRead(h, size, "a read");
  FUZZ_CHECK(feed_ != Feed::Pipe, "a read of a pipe that is to be looked into");
  if (case_->mayWait) CheckEchoFlushed();
  calls += 'r';

  // End is returned once and sets ended_, so any read after it fails CheckMayRead.
  if (offset_ == size_) {
    ended_ = true;
    return {ReadStatus::End, 0};
  }
  std::size_t left = size_ - offset_;
  std::size_t n = 0;
  std::size_t reported = 0;
  switch (feed_) {
    case Feed::Cut: {
      std::size_t chunk = cutter_.Next();
      n = std::min({chunk, size, left});
      // A read that claims more than was asked for: only what fit may be used.
      reported = chunk > size && n == size ? chunk : n;
      break;
    }
    case Feed::Refills:
      n = std::min(size, cuttingEnd_ - offset_);
      break;
    case Feed::ShortFile:
      // The count is a multiple of kRefillSize, from 1 to 128 of them, unless size or the bytes
      // left cap it.
      n = std::min({size, left, TextInput::kRefillSize * (1 + cutter_.Next() % 128)});
      break;
    default:
      n = std::min(size, left);
      break;
  }
  if (reported == 0) reported = n;
  std::memcpy(buffer, bytes_ + offset_, n);
  offset_ += n;
  // Each read resets what Unread may put back.
  lastRead_ = n;
  See(offset_);
  if (feed_ == Feed::Refills && offset_ == cuttingEnd_ && offset_ < size_) NextCutting();
  return {ReadStatus::Data, reported};
}

SourceKind ScriptedOs::KindOf(Handle h) {
  FUZZ_CHECK(h == 0, "kind asked of handle %td", static_cast<std::ptrdiff_t>(h));
  return fuzz::KindOf(feed_);
}

ReadResult ScriptedOs::Peek(Handle h, void* buffer, std::size_t size, bool wait) {
  CheckMayRead(h, size, "a peek");
  FUZZ_CHECK(feed_ == Feed::Pipe, "a peek into stdin that is no pipe");
  // Cleared first, so a peek that returns Later or End leaves nothing to take.
  shown_ = 0;
  if (wait) {
    calls += 'P';
    if (case_->mayWait) CheckEchoFlushed();
    // Only a waiting peek makes a cutting arrive that Take left pending.
    arrived_ = true;
  } else {
    calls += 'p';
    if (!arrived_) return {ReadStatus::Later, 0};
  }
  if (offset_ == size_) {
    ended_ = true;
    return {ReadStatus::End, 0};
  }
  // A peek moves no offset and shows at most the rest of the current cutting. See marks those
  // bytes as delivered.
  std::size_t n = std::min(size, cuttingEnd_ - offset_);
  std::memcpy(buffer, bytes_ + offset_, n);
  shown_ = n;
  See(offset_ + n);
  return {ReadStatus::Data, n};
}

ReadResult ScriptedOs::Take(Handle h, void* buffer, std::size_t size) {
  FUZZ_CHECK(h == 0, "a take on handle %td", static_cast<std::ptrdiff_t>(h));
  FUZZ_CHECK(feed_ == Feed::Pipe, "a take on stdin that is no pipe");
  // If a peek showed 10 bytes, takes of 4 and then 6 pass, and any further take fails until the
  // next peek.
  FUZZ_CHECK(size <= shown_, "%zu bytes taken at byte %zu, of %zu the last peek showed", size,
             offset_, shown_);
  calls += 's' + std::to_string(size);
  std::memcpy(buffer, bytes_ + offset_, size);
  shown_ -= size;
  offset_ += size;
  if (offset_ < cuttingEnd_) return {ReadStatus::Data, size};
  // The writer's next bytes, and its end too, come only after a wait.
  if (offset_ < size_) NextCutting();
  // When reads may wait, a non-waiting peek now returns Later until a waiting one comes.
  arrived_ = !case_->mayWait;
  return {ReadStatus::Data, size};
}

void ScriptedOs::Unread(Handle h, std::size_t size) {
  FUZZ_CHECK(h == 0, "an unread on handle %td", static_cast<std::ptrdiff_t>(h));
  // Only a file may be unread. offset_ moves back so a later read hands the bytes out again, while
  // delivered_ stays put so See never counts them twice.
  FUZZ_CHECK(fuzz::KindOf(feed_) == SourceKind::File, "an unread on stdin that is no file");
  FUZZ_CHECK(size <= lastRead_, "%zu bytes put back at byte %zu, of %zu the last read gave",
             size, offset_, lastRead_);
  calls += 'u' + std::to_string(size);
  lastRead_ -= size;
  offset_ -= size;
}

bool ScriptedOs::Write(Handle h, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  // Writes to stdout are logged in calls with their size; stderr is only kept. Every write reports
  // success.
  if (h == 1) {
    out.append(p, size);
    calls += 'w' + std::to_string(size);
  } else {
    FUZZ_CHECK(h == 2, "write to handle %td", static_cast<std::ptrdiff_t>(h));
    err.append(p, size);
  }
  return true;
}

// Runs use stdin as their only input, so any open fails the check.
OpenResult ScriptedOs::OpenForReading(const char* name) {
  FUZZ_CHECK(false, "a file opened with stdin as the only input: %s", name);
  std::abort();
}

void ScriptedOs::Close(Handle h) {
  FUZZ_CHECK(false, "handle %td closed with no file open", static_cast<std::ptrdiff_t>(h));
  std::abort();
}

void* ScriptedOs::Allocate(std::size_t size) {
  // Any other size goes to malloc and is counted in liveAllocations, which Free must balance.
  if (size != TextBuffer::kBlockSize) {
    void* p = std::malloc(size);
    FUZZ_CHECK(p != nullptr, "malloc(%zu) failed", size);
    ++liveAllocations;
    return p;
  }
  FUZZ_CHECK(!blockInUse_, "a second text block asked for");
  if (block_ == nullptr) {
    block_ = static_cast<char*>(std::malloc(TextBuffer::kBlockSize));
    FUZZ_CHECK(block_ != nullptr, "no memory for the text block");
    // A fresh block is overwritten whole.
    dirty_ = TextBuffer::kBlockSize;
  }
  // What an earlier run left there must not pass for this run's text.
  std::memset(block_, 0xA5, dirty_);
  blockInUse_ = true;
  return block_;
}

void ScriptedOs::Free(void* block) {
  if (block == nullptr) return;
  // The text block is only marked free here, so the next run can reuse it.
  if (block == block_) {
    FUZZ_CHECK(blockInUse_, "the text block freed twice");
    blockInUse_ = false;
    return;
  }
  FUZZ_CHECK(liveAllocations > 0, "more blocks freed than allocated");
  --liveAllocations;
  std::free(block);
}

bool ScriptedOs::WriteUtf8(Handle h, const char* text, std::size_t size) {
  // Same as Write, so its bytes land in out or err.
  return Write(h, text, size);
}

void ScriptedOs::Terminate(unsigned status) {
  // Any call fails, since a run is expected to return its status.
  FUZZ_CHECK(false, "the process ended at once with status %u", status);
  std::abort();
}

}  // namespace cliptee::fuzz
