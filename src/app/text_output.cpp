// Output buffering for the echo: full buffers between flushes, whatever the pieces were.
#include "app/text_output.h"

#include <cstring>

#include "app/byte_loops.h"

namespace cliptee {

// The buffer is written only once it is full and more bytes come, or at a
// Flush: so the writes depend on the bytes and the flushes alone, not on how
// the bytes were handed in, and a regular file's echo goes out in full blocks.
void TextOutput::PutLong(const char* data, std::size_t size) {
  std::size_t fit = kSize - used_;
  std::memcpy(buffer_ + used_, data, fit);
  data += fit;
  size -= fit;
  FlushFull();
  // Whole blocks go straight from data: the same writes, without the copy.
  while (size > kSize) {
    Write(data, kSize);
    data += kSize;
    size -= kSize;
  }
  std::memcpy(buffer_, data, size);
  used_ = size;
}

void TextOutput::Lines(const char* data, std::size_t size) {
  if (!textMode_) {
    Put(data, size);
    return;
  }
  const char* end = data + size;
  // Kept in locals: a member would be read again after every byte stored.
  char* to = buffer_ + used_;
  char* last = buffer_ + kSize;
  while (data != end) {
    // With less free space than kCrLfsOutputLeft the loop takes nothing: no call.
    if (last - to >= kCrLfsOutputLeft) to = CopyWithCrLfs(to, last, data, end);
    if (data == end) break;
    // The input's last bytes, or the buffer's, one by one: a CR LF may span two writes.
    if (to == last) to = FlushFull();
    char c = *data++;
    if (c == '\n') {
      *to++ = '\r';
      if (to == last) to = FlushFull();
    }
    *to++ = c;
  }
  used_ = static_cast<std::size_t>(to - buffer_);
}

void TextOutput::Flush() {
  if (used_ == 0) return;
  Write(buffer_, used_);
  used_ = 0;
}

char* TextOutput::FlushFull() {
  used_ = kSize;
  Flush();
  return buffer_;
}

// While the clipboard may be held here, nothing waits with it: what goes
// at once goes, and before the rest waits the hold is handed on. A signal
// that cut a write short may be a stop held back for the hold (SIGTTOU at
// a background write to the terminal): it is carried out there.
void TextOutput::Write(const char* data, std::size_t size) {
  if (failed_) return;
  // Only a system that holds the clipboard itself decodes inputs (Windows):
  // there is no keeper to hand the hold on.
  if (HeldAsUtf8(form_)) {
    WriteCharacters(data, size);
    return;
  }
  while (keeper_ != nullptr) {
    WriteNowResult r = os_.WriteNow(handle_, data, size);
    data += r.written;
    size -= r.written;
    switch (r.status) {
      case WriteNowStatus::Done:
        return;
      case WriteNowStatus::Failed:
        failed_ = true;
        return;
      case WriteNowStatus::Interrupted:
        keeper_->AnswerRequests();
        continue;
      case WriteNowStatus::WouldWait:
        keeper_->BeforeBlockingCall();
        break;
    }
    break;
  }
  if (!os_.Write(handle_, data, size)) failed_ = true;
}

namespace {

// How many of the UTF-8 bytes p[0..size) end with a whole character: a
// sequence cut short at the end is left for the next piece.
std::size_t WholeCharacters(const char* p, std::size_t size) {
  std::size_t start = size;
  // A sequence is at most four bytes: its first byte is among the last four.
  while (start > 0 && size - start < 4) {
    auto b = static_cast<unsigned char>(p[--start]);
    if ((b & 0xC0) == 0x80) continue;
    std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return size - start < length ? start : size;
  }
  return size;
}

}  // namespace

// In pieces that the system's conversion takes at once, each of whole
// characters: a character the buffer cut waits for the rest of it.
void TextOutput::WriteCharacters(const char* data, std::size_t size) {
  constexpr std::size_t kPiece = 1024;
  char piece[kPiece];
  while (size > 0) {
    std::size_t n = carried_;
    std::memcpy(piece, carry_, n);
    std::size_t take = size < kPiece - n ? size : kPiece - n;
    std::memcpy(piece + n, data, take);
    data += take;
    size -= take;
    n += take;
    std::size_t whole = WholeCharacters(piece, n);
    carried_ = n - whole;
    std::memcpy(carry_, piece + whole, carried_);
    if (whole > 0 && !os_.WriteCharacters(handle_, piece, whole, form_)) {
      failed_ = true;
      return;
    }
  }
}

// What the earlier form left, a cut character too, goes out in that form.
void TextOutput::SwitchForm(TextForm form) {
  Flush();
  if (carried_ > 0 && !failed_ && !os_.WriteCharacters(handle_, carry_, carried_, form_))
    failed_ = true;
  carried_ = 0;
  form_ = form;
}

}  // namespace cliptee
