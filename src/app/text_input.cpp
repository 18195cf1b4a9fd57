// Text-mode input: every CR removed, the first Ctrl-Z ends the input.
#include "app/text_input.h"

#include <cstring>

namespace cliptee {

std::size_t RemoveCarriageReturns(char* data, std::size_t size) {
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr == nullptr) return size;
  char* out = cr;
  for (const char* in = cr + 1; in < data + size; ++in)
    if (*in != '\r') *out++ = *in;
  return static_cast<std::size_t>(out - data);
}

bool TextInput::Refill() {
  while (!ended_) {
    if (flushFirst_ != nullptr) flushFirst_->Flush();
    ReadResult r = os_.Read(handle_, buffer_, kRefillSize);
    // A read error is taken as the end of the input, as is the source's end.
    if (r.status != ReadStatus::Data || r.count == 0) {
      ended_ = true;
      return false;
    }
    std::size_t n = r.count > kRefillSize ? kRefillSize : r.count;
    if (textMode_) {
      if (const void* z = std::memchr(buffer_, 0x1A, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_);
        ended_ = true;
      }
      n = RemoveCarriageReturns(buffer_, n);
    }
    // A refill that lost all its bytes to CR removal reads on.
    if (n > 0) {
      pos_ = buffer_;
      end_ = buffer_ + n;
      return true;
    }
  }
  return false;
}

}  // namespace cliptee
