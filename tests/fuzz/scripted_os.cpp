// The scripted operating system: each call checked against what the run may do.
#include "scripted_os.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/text_buffer.h"
#include "check.h"

namespace cliptee::fuzz {

bool ScriptedClipboard::Take() {
  steps += "oeco";
  hasItem = false;
  placed.clear();
  return true;
}

const char* ScriptedClipboard::Place(const char* text, std::size_t n) {
  steps += 'p';
  FUZZ_CHECK(n <= TextBuffer::kCapacity, "the clipboard got %zu bytes", n);
  FUZZ_CHECK(os_.blockInUse() && text == os_.block(), "the text is not the text block");
  FUZZ_CHECK(text[n] == '\0', "the text is not NUL-terminated at its size %zu", n);
  placed.assign(text, n);
  hasItem = true;
  steps += 'c';
  return nullptr;
}

ScriptedOs::~ScriptedOs() { std::free(block_); }

void ScriptedOs::Start(const InputCase& c, const std::uint8_t* bytes, std::size_t size,
                       std::uint64_t cutSeed, const Model& model, std::size_t dirty) {
  case_ = &c;
  model_ = &model;
  bytes_ = bytes;
  size_ = size;
  delivered_ = 0;
  linesDelivered_ = 0;
  ctrlZDelivered_ = false;
  ended_ = false;
  cutter_ = Cutter(cutSeed);
  dirty_ = std::min(dirty, TextBuffer::kBlockSize);
  out.clear();
  err.clear();
  calls.clear();
  clipboard_.steps.clear();
  clipboard_.placed.clear();
  clipboard_.hasItem = false;
}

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

// Before a read that can wait, every line whose end came in must be out, and
// of the line under way at most the bytes that came in.
void ScriptedOs::CheckEchoFlushed() const {
  if (case_->options.noEcho) {
    FUZZ_CHECK(out.empty(), "echo written under /n");
    return;
  }
  std::size_t low = model_->echoEnds[linesDelivered_];
  std::size_t high = model_->echoEnds[linesDelivered_ + 1] - model_->lineEndSize;
  FUZZ_CHECK(out.size() >= low && out.size() <= high,
             "before a read after %zu lines: %zu echo bytes out, expected %zu..%zu",
             linesDelivered_, out.size(), low, high);
}

ReadResult ScriptedOs::Read(Handle h, void* buffer, std::size_t size) {
  FUZZ_CHECK(h == 0, "read from handle %td", static_cast<std::ptrdiff_t>(h));
  FUZZ_CHECK(size > 0, "a read of no bytes");
  FUZZ_CHECK(!ctrlZDelivered_, "read on after the Ctrl-Z at or before byte %zu", delivered_);
  FUZZ_CHECK(!ended_, "read on after the end");
  if (case_->mayWait) CheckEchoFlushed();
  calls += 'r';

  if (delivered_ == size_) {
    ended_ = true;
    return {ReadStatus::End, 0};
  }
  std::size_t chunk = cutter_.Next();
  std::size_t n = std::min({chunk, size, size_ - delivered_});
  const std::uint8_t* from = bytes_ + delivered_;
  std::memcpy(buffer, from, n);
  delivered_ += n;

  std::size_t counted = n;
  if (case_->textIn) {
    if (const void* z = std::memchr(from, 0x1A, n)) {
      counted = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - from);
      ctrlZDelivered_ = true;
    }
  }
  linesDelivered_ += static_cast<std::size_t>(std::count(from, from + counted, '\n'));

  // A read that claims more than was asked for: only what fit may be used.
  std::size_t reported = chunk > size && n == size ? chunk : n;
  return {ReadStatus::Data, reported};
}

bool ScriptedOs::Write(Handle h, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  if (h == 1) {
    out.append(p, size);
    calls += 'w' + std::to_string(size);
  } else {
    FUZZ_CHECK(h == 2, "write to handle %td", static_cast<std::ptrdiff_t>(h));
    err.append(p, size);
  }
  return true;
}

OpenResult ScriptedOs::OpenForReading(const char* name) {
  FUZZ_CHECK(false, "a file opened with stdin as the only input: %s", name);
  std::abort();
}

void ScriptedOs::Close(Handle h) {
  FUZZ_CHECK(false, "handle %td closed with no file open", static_cast<std::ptrdiff_t>(h));
  std::abort();
}

void* ScriptedOs::Allocate(std::size_t size) {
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
    dirty_ = TextBuffer::kBlockSize;
  }
  // What an earlier run left there must not pass for this run's text.
  std::memset(block_, 0xA5, dirty_);
  blockInUse_ = true;
  return block_;
}

void ScriptedOs::Free(void* block) {
  if (block == nullptr) return;
  if (block == block_) {
    FUZZ_CHECK(blockInUse_, "the text block freed twice");
    blockInUse_ = false;
    return;
  }
  FUZZ_CHECK(liveAllocations > 0, "more blocks freed than allocated");
  --liveAllocations;
  std::free(block);
}

void ScriptedOs::WriteMessageLine(const char* utf8) {
  err += utf8;
  err += "\r\n";
}

void ScriptedOs::Terminate(unsigned status) {
  FUZZ_CHECK(false, "the process ended at once with status %u", status);
  std::abort();
}

}  // namespace cliptee::fuzz
