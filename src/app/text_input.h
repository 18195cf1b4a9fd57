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

  // Reads the next refill, never empty: in text mode its bytes before a
  // Ctrl-Z, with their CRs still in. False at the end of the input.
  bool Read();
  const char* data() const { return buffer_; }
  std::size_t size() const { return size_; }

  // Whether the refill's CRs are still to be dropped: either in place by
  // DropCarriageReturns, or on their way elsewhere by CopyDroppingCarriageReturns.
  bool HasCarriageReturnsToDrop() const { return textMode_; }
  void DropCarriageReturns();

 private:
  Os& os_;
  Handle handle_;
  bool textMode_;
  TextOutput* flushFirst_;
  bool ended_ = false;  // after a Ctrl-Z, the end, or a read error
  std::size_t size_ = 0;
  char buffer_[kRefillSize];
};

// Removes every CR from data[0..size); returns the new size.
std::size_t RemoveCarriageReturns(char* data, std::size_t size);

// Copies from[0..size) to to, leaving out every CR; returns the bytes copied.
// Of to[0..size), also bytes past the copy's end may be written.
std::size_t CopyDroppingCarriageReturns(char* to, const char* from, std::size_t size);

}  // namespace cliptee
