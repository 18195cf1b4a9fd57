// Output buffering for the echo: the bytes of a flush after every line, fewer writes.
#include "app/text_output.h"

#include <cstring>

namespace cliptee {

void TextOutput::PutLong(const char* data, std::size_t size) {
  Flush();
  if (failed_) return;
  if (size >= kSize) {
    if (!os_.Write(handle_, data, size)) failed_ = true;
    return;
  }
  std::memcpy(buffer_, data, size);
  used_ = size;
}

void TextOutput::Flush() {
  if (used_ == 0) return;
  if (!failed_ && !os_.Write(handle_, buffer_, used_)) failed_ = true;
  used_ = 0;
}

}  // namespace cliptee
