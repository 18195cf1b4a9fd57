// Buffered output to a standard handle, writing each LF as CR LF in text mode.
#pragma once

#include <cstddef>
#include <cstring>

#include "app/os.h"
#include "common/hold_keeper.h"
#include "common/text_form.h"

namespace cliptee {

class TextOutput {
 public:
  static constexpr std::size_t kSize = 16384;  // the buffer's size, and the most one write holds

  TextOutput(Os& os, Handle handle, bool textMode)
      : os_(os), handle_(handle), textMode_(textMode) {}

  // From here on, while keeper is not null, no write waits with the
  // clipboard held in this process.
  void SetHoldKeeper(HoldKeeper* keeper) { keeper_ = keeper; }
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // Bytes of a line, without its end; no LF among them.
  void Bytes(const char* data, std::size_t size) { Put(data, size); }
  void LineEnd() { textMode_ ? Put("\r\n", 2) : Put("\n", 1); }
  // Whole lines, each ending in LF: the same bytes as Bytes and LineEnd line
  // by line, in one pass.
  void Lines(const char* data, std::size_t size);
  void Flush();

  // The form of the input whose lines come next: the lines of one held as
  // UTF-8 (a UTF-16 or typed input) go out through Os::WriteCharacters, in
  // the form the console or file behind the handle shows; what came before
  // goes out first, in its own form.
  void TakeForm(TextForm form) {
    if (form != form_) SwitchForm(form);
  }

 private:
  // Inline for the common case, a short line into a buffer with free space.
  void Put(const char* data, std::size_t size) {
    if (size <= kSize - used_) {
      std::memcpy(buffer_ + used_, data, size);
      used_ += size;
      return;
    }
    PutLong(data, size);
  }
  void PutLong(const char* data, std::size_t size);
  void Write(const char* data, std::size_t size);
  void WriteCharacters(const char* data, std::size_t size);
  void SwitchForm(TextForm form);
  char* FlushFull();  // writes the full buffer; where the next byte goes

  Os& os_;
  Handle handle_;
  bool textMode_;
  HoldKeeper* keeper_ = nullptr;
  // A failed write drops the rest of the echo, and that alone: no failure
  // of the run, which goes on and places the text, the status unchanged.
  bool failed_ = false;
  TextForm form_ = TextForm::Bytes;
  // Of UTF-8 written, the start of a character that the next write completes.
  char carry_[3];
  std::size_t carried_ = 0;
  std::size_t used_ = 0;
  char buffer_[kSize];
};

}  // namespace cliptee
