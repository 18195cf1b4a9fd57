// The collect loop: one line at a time, staged where it will stay.
#include "app/line_collector.h"

#include <cstring>

#include "app/messages.h"
#include "app/run.h"

namespace cliptee {
namespace {

constexpr std::size_t kLineBufferSize = 4096;

// Where the current line is kept until its end. While the text has room the
// line goes straight to the end of the text, so a whole line is never copied
// twice; once the text is cut it goes to the line buffer, for its echo only.
// A line that outgrows its stage is echoed as it arrives from then on.
class Line {
 public:
  Line(TextBuffer& text, char* lineBuffer, bool echo, TextOutput& out)
      : text_(text), lineBuffer_(lineBuffer), echo_(echo), out_(out) {
    if (!text_.cut) {
      stage_ = text_.data + text_.size;
      room_ = text_.Room();
    } else {
      stage_ = lineBuffer_;
      room_ = kLineBufferSize - 1;
    }
  }

  void Add(const char* data, std::size_t size) {
    if (size == 0) return;
    if (streaming_) {
      if (echo_) out_.Bytes(data, size);
      return;
    }
    // While staged in the text, room is kept for the line's LF.
    std::size_t need = size + (staged_in_text() ? 1 : 0);
    if (need <= room_ - size_) {
      std::memcpy(stage_ + size_, data, size);
      size_ += size;
      return;
    }
    streaming_ = true;
    if (echo_) {
      out_.Bytes(stage_, size_);
      out_.Bytes(data, size);
    }
    if (staged_in_text()) Cut();
  }

  void Finish(BlankLineMode mode) {
    if (streaming_) {
      if (echo_) out_.LineEnd();
      return;
    }
    if (echo_) {
      out_.Bytes(stage_, size_);
      out_.LineEnd();
    }
    if (!staged_in_text()) return;
    if (size_ > 0) {
      Append(size_, "\n", 1);
    } else if (mode == BlankLineMode::Keep) {
      Append(0, "\n", 1);
    } else if (mode == BlankLineMode::Space) {
      Append(0, " \n", 2);
    }
  }

 private:
  bool staged_in_text() const { return stage_ != lineBuffer_; }

  // The staged bytes are already in place; the tail completes the line.
  void Append(std::size_t staged, const char* tail, std::size_t tailSize) {
    if (staged + tailSize > room_) {
      Cut();
      return;
    }
    std::memcpy(text_.data + text_.size + staged, tail, tailSize);
    text_.size += staged + tailSize;
    text_.data[text_.size] = '\0';
  }

  void Cut() {
    text_.cut = true;
    text_.data[text_.size] = '\0';  // the stage may have overwritten it
  }

  TextBuffer& text_;
  char* lineBuffer_;
  bool echo_;
  TextOutput& out_;
  char* stage_;
  std::size_t room_;
  std::size_t size_ = 0;
  bool streaming_ = false;
};

}  // namespace

void ReadLines(TextInput& input, TextBuffer& text, const RunOptions& options,
               TextOutput& echo, Os& os) {
  OsBlock lineBuffer = AllocateBlock(os, kLineBufferSize);
  if (!lineBuffer) {
    WriteErrorLine(os, echo, kNewFailed, std::strlen(kNewFailed), "");
    return;
  }

  bool ended = false;
  while (!ended) {
    Line line(text, lineBuffer.get(), !options.noEcho, echo);
    bool nul = false;  // the line ends at its first NUL
    for (;;) {
      if (input.pos() == input.end() && !input.Refill()) {
        ended = true;
        break;
      }
      const char* p = input.pos();
      std::size_t avail = static_cast<std::size_t>(input.end() - p);
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
      std::size_t seg = lf != nullptr ? static_cast<std::size_t>(lf - p) : avail;
      input.Advance(lf != nullptr ? lf + 1 : input.end());
      if (!nul) {
        const char* z = static_cast<const char*>(std::memchr(p, '\0', seg));
        if (z != nullptr) {
          seg = static_cast<std::size_t>(z - p);
          nul = true;
        }
        line.Add(p, seg);
      }
      if (lf != nullptr) break;
    }
    line.Finish(options.blankLineMode);
  }
}

}  // namespace cliptee
