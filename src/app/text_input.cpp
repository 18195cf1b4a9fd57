// Text-mode input: every CR removed, the first Ctrl-Z ends the input.
#include "app/text_input.h"

#include <algorithm>
#include <cstring>

#include "app/byte_loops.h"

namespace cliptee {

bool TextInput::Read() {
  if (kind_ == SourceKind::Stream) return IsUtf16(form_) ? ReadDecoded() : ReadRefill();
  for (;;) {
    if (next_ != end_) {
      std::size_t left = static_cast<std::size_t>(end_ - next_);
      data_ = next_;
      size_ = left < kRefillSize ? left : kRefillSize;
      next_ += size_;
      return true;
    }
    if (ended_) break;
    ReadBlock();
  }
  size_ = 0;
  return false;
}

void TextInput::BeforeRead() {
  if (flushFirst_ != nullptr) {
    BeforeWait();
  } else {
    AnswerRequests();
  }
}

bool TextInput::ReadRefill() {
  data_ = block_;
  while (!ended_) {
    BeforeRead();
    ReadResult r = os_.Read(handle_, block_ + undecided_, kRefillSize - undecided_);
    std::size_t got = undecided_;
    if (r.status != ReadStatus::Data || r.count == 0) {
      EndAt(r);
      // A lone first byte is an input of one byte.
      if (got == 0) break;
    } else {
      got += r.count > kRefillSize - got ? kRefillSize - got : r.count;
    }
    undecided_ = 0;
    if (detecting_) {
      if (got < 2 && !ended_) {
        undecided_ = got;
        continue;
      }
      detecting_ = false;
      InputStart start = DetectInputForm(block_, got);
      if (start.form != TextForm::Bytes) {
        StartDecoding(start, got);
        return ReadDecoded();
      }
    }
    if (HandOut(got)) return true;
  }
  size_ = 0;
  return false;
}

bool TextInput::HandOut(std::size_t got) {
  std::size_t n = CtrlZAt(got);
  if (n < got) ended_ = true;
  size_ = n;
  return n > 0;
}

// The refill that showed the form is decoded as the ones after it, its
// byte-order mark left out.
void TextInput::StartDecoding(InputStart start, std::size_t got) {
  form_ = start.form;
  decoder_ = Utf16Decoder(start.form == TextForm::Utf16Be);
  std::memcpy(raw(), block_ + start.markSize, got - start.markSize);
  rawNext_ = raw();
  rawEnd_ = raw() + (got - start.markSize);
}

// Each refill's bytes are decoded in pieces whose UTF-8 fits a refill, so
// that the collector's refills stay within 512 bytes. The input ends at
// its first U+001A, which is the byte 0x1A in UTF-8 as in the input.
bool TextInput::ReadDecoded() {
  constexpr std::size_t kPiece = 336;
  static_assert(Utf16Decoder::MostOut(kPiece) <= kRefillSize);
  data_ = block_;
  while (!ended_) {
    if (rawNext_ == rawEnd_) {
      BeforeRead();
      ReadResult r = os_.Read(handle_, raw(), kRefillSize);
      if (r.status != ReadStatus::Data || r.count == 0) {
        EndAt(r);
        size_ = decoder_.Finish(block_);
        return size_ > 0;
      }
      rawNext_ = raw();
      rawEnd_ = raw() + (r.count > kRefillSize ? kRefillSize : r.count);
    }
    std::size_t left = static_cast<std::size_t>(rawEnd_ - rawNext_);
    std::size_t take = left < kPiece ? left : kPiece;
    std::size_t n = decoder_.Decode(rawNext_, take, block_);
    rawNext_ += take;
    if (HandOut(n)) return true;
  }
  size_ = 0;
  return false;
}

// What a pipe holds now; when that is nothing, the echo goes out first and
// then the wait.
ReadResult TextInput::PeekPipe() {
  AnswerRequests();
  ReadResult r = os_.Peek(handle_, block_, kBlockSize, false);
  if (r.status != ReadStatus::Later) return r;
  BeforeWait();
  return os_.Peek(handle_, block_, kBlockSize, true);
}

// Between reads that do not wait, pastes asked for meanwhile get their answer.
void TextInput::AnswerRequests() {
  if (keeper_ != nullptr) keeper_->AnswerRequests();
}

// The hold goes elsewhere first: the flush itself may wait for its reader.
void TextInput::BeforeWait() {
  if (keeper_ != nullptr) keeper_->BeforeBlockingCall();
  if (flushFirst_ != nullptr) flushFirst_->Flush();
}

// A read error ends the input as the source's end does; what came before
// it stays.
void TextInput::EndAt(const ReadResult& r) {
  ended_ = true;
  if (r.status != ReadStatus::Error) return;
  failed_ = true;
  error_ = r.error;
}

// Takes from a pipe, into the block, what its refills use of the shown
// bytes: up to the end of the 512-byte piece that holds the first Ctrl-Z,
// or all of them. Returns how many it took.
std::size_t TextInput::SpliceFromPipe(std::size_t shown) {
  std::size_t at = CtrlZAt(shown);
  std::size_t wanted = at < shown ? std::min(RefillEnd(at), shown) : shown;
  // What the peek showed is only what the pipe held then: another reader
  // may have taken some of it since. What is spliced now is what counts.
  ReadResult r = os_.Splice(handle_, block_, wanted);
  if (r.status == ReadStatus::Data) return r.count > wanted ? wanted : r.count;
  if (r.status != ReadStatus::Later) EndAt(r);
  return 0;
}

// The block's refills are its 512-byte pieces from its start: a file's
// reads of 512 bytes would have cut it there, and a pipe's, of what it
// held. After a Ctrl-Z the input is left at the end of the piece that held
// it: a pipe gives up only that much, a file takes the rest back.
void TextInput::ReadBlock() {
  if (kind_ == SourceKind::File) AnswerRequests();
  ReadResult r = kind_ == SourceKind::File ? os_.Read(handle_, block_, kBlockSize) : PeekPipe();
  next_ = end_ = block_;
  if (r.status != ReadStatus::Data || r.count == 0) {
    EndAt(r);
    return;
  }
  std::size_t n = r.count > kBlockSize ? kBlockSize : r.count;
  if (kind_ == SourceKind::Pipe) {
    n = SpliceFromPipe(n);
    if (n == 0) return;
  }
  std::size_t used = CtrlZAt(n);
  if (used < n) {
    ended_ = true;
    std::size_t refillEnd = RefillEnd(used);
    if (kind_ == SourceKind::File && refillEnd < n) os_.SeekBack(handle_, n - refillEnd);
  }
  end_ = block_ + used;
}

std::size_t TextInput::CtrlZAt(std::size_t size) const {
  if (!textMode_) return size;
  const void* z = std::memchr(block_, 0x1A, size);
  return z == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(z) - block_);
}

void TextInput::DropCarriageReturns() {
  if (textMode_) size_ = RemoveCarriageReturns(data_, size_);
}

}  // namespace cliptee
