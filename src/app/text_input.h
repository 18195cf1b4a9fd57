// Reading an input in refills of 512 bytes, translated as text mode says.
#pragma once

#include <cstddef>

#include "app/os.h"
#include "app/text_output.h"

namespace cliptee {

class TextInput {
 public:
  static constexpr std::size_t kRefillSize = 512;

  // flushFirst, when not null, is flushed before every read that can wait, so
  // an echoed line is out before the tool waits for the next one.
  TextInput(Os& os, Handle handle, bool textMode, TextOutput* flushFirst)
      : os_(os), handle_(handle), textMode_(textMode), flushFirst_(flushFirst) {}
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Delivered bytes not taken yet; empty when a refill is due.
  const char* pos() const { return pos_; }
  const char* end() const { return end_; }
  void Advance(const char* to) { pos_ = to; }

  // Makes the next translated bytes available; false at the end of the input.
  bool Refill();

 private:
  Os& os_;
  Handle handle_;
  bool textMode_;
  TextOutput* flushFirst_;
  bool ended_ = false;  // after a Ctrl-Z, the end, or a read error
  const char* pos_ = buffer_;
  const char* end_ = buffer_;
  char buffer_[kRefillSize];
};

// Removes every CR from data[0..size); returns the new size.
std::size_t RemoveCarriageReturns(char* data, std::size_t size);

}  // namespace cliptee
