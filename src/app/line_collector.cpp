// The collect loop: whole refills where they hold plain lines, else one line at a time.
#include "app/line_collector.h"

#include <cstring>

#include "app/byte_loops.h"
#include "app/error_output.h"
#include "common/message_table.h"

namespace cliptee {
namespace {

// Rewrites the bytes [blank, end) in place, blank the first empty line of
// the LF-ended lines up to next, each empty line as mode makes it: Drop
// leaves it out, Space puts a space in it; the line under way past next
// follows. The bytes all came from one refill. Returns where they end.
char* RewriteBlankLines(char* blank, const char* next, const char* end, BlankLineMode mode) {
  char copy[TextInput::kRefillSize];
  std::size_t size = static_cast<std::size_t>(end - blank);
  std::size_t lines = static_cast<std::size_t>(next - blank);
  std::memcpy(copy, blank, size);
  char* out = blank;
  std::size_t at = 0;  // in copy, at an empty line
  for (;;) {
    ++at;
    if (mode == BlankLineMode::Space) {
      std::memcpy(out, " \n", 2);
      out += 2;
    }
    // The lines up to the next empty one; when none is left, all the rest.
    std::size_t stop = at == lines ? lines : at + FirstEmptyLine(copy + at, lines - at);
    if (stop == lines) stop = size;
    std::memcpy(out, copy + at, stop - at);
    out += stop - at;
    if (stop == size) return out;
    at = stop;
  }
}

// The line under way, kept until its end. While the text has free space the line
// goes straight to the end of the text, so a whole line is never copied
// twice; once the text is cut it goes to the line buffer, for its echo only.
// A line that outgrows its stage is echoed as it arrives from then on.
class Line {
 public:
  Line(TextBuffer& text, char* lineBuffer, bool echo, TextOutput& out)
      : text_(text), lineBuffer_(lineBuffer), echo_(echo), out_(out) {
    Start();
  }

  // The bytes of one refill up to the next LF or its end.
  void Add(const char* data, std::size_t size) {
    if (nul_) return;
    if (const void* z = std::memchr(data, '\0', size)) {
      size = static_cast<std::size_t>(static_cast<const char*>(z) - data);
      nul_ = true;
    }
    if (size == 0) return;
    if (streaming_) {
      if (echo_) out_.Bytes(data, size);
      return;
    }
    // While staged in the text, free space is kept for the line's LF.
    std::size_t need = size + (staged_in_text() ? 1 : 0);
    if (need <= freeSpace_ - size_) {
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

  // Ends the line at its LF, or at the end of the input, and starts the next.
  void Finish(BlankLineMode mode) {
    if (streaming_) {
      if (echo_) out_.LineEnd();
      Start();
      return;
    }
    if (echo_) {
      out_.Bytes(stage_, size_);
      out_.LineEnd();
    }
    if (staged_in_text()) {
      if (size_ > 0) {
        Append(size_, "\n", 1);
      } else if (mode == BlankLineMode::Keep) {
        Append(0, "\n", 1);
      } else if (mode == BlankLineMode::Space) {
        Append(0, " \n", 2);
      }
    }
    Start();
  }

  // The refill's bytes, CRs dropped on the way, go to the end of the line
  // staged in the text, where each line that ends among them already stands
  // as the text needs it, but for a blank line under /c or /i: those lines
  // are echoed and taken in one piece. False, with nothing taken, when the
  // refill needs the line-by-line way: for a NUL, or a line that might not fit.
  bool TakeInOnePiece(const TextInput& input, BlankLineMode mode) {
    if (!staged_in_text() || streaming_ || nul_) return false;
    const char* from = input.data();
    std::size_t size = input.size();
    // With free space for every byte, each blank line made two, and one LF more,
    // no line here can cut the text.
    std::size_t most = mode == BlankLineMode::Space ? 2 * size : size;
    if (most >= freeSpace_ - size_) return false;
    char* to = stage_ + size_;
    if (input.HasCarriageReturnsToDrop()) {
      std::size_t copied = CopyDroppingCarriageReturnsUnlessNul(to, from, size);
      if (copied == kHasNul) {
        // The copy may have run over the text's NUL, which stands where
        // nothing is staged.
        if (size_ == 0) *stage_ = '\0';
        return false;
      }
      size = copied;
    } else {
      if (std::memchr(from, '\0', size) != nullptr) return false;
      std::memcpy(to, from, size);
    }
    char* end = to + size;
    char* next = AfterLastLf(to, end);
    if (next == to) {
      size_ += size;
      // A refill of CRs alone leaves nothing staged but may have left a CR
      // where the text's NUL stands, and an empty line under /c puts none back.
      if (size_ == 0) *stage_ = '\0';
      return true;
    }
    std::size_t lines = static_cast<std::size_t>(next - stage_);
    std::size_t rest = static_cast<std::size_t>(end - next);
    if (echo_) out_.Lines(stage_, lines);
    std::size_t blank = mode == BlankLineMode::Keep ? lines : FirstEmptyLine(stage_, lines);
    if (blank != lines) {
      // Every empty line stands among this refill's bytes, from to on.
      char* rewritten = RewriteBlankLines(stage_ + blank, next, end, mode);
      lines = static_cast<std::size_t>(rewritten - stage_) - rest;
    }
    text_.size += lines;
    Start();
    size_ = rest;
    // A line yet to come finds the NUL at the text's end, as after Append.
    if (rest == 0) text_.data[text_.size] = '\0';
    return true;
  }

 private:
  void Start() {
    size_ = 0;
    streaming_ = false;
    nul_ = false;
    if (!text_.cut) {
      stage_ = text_.data + text_.size;
      freeSpace_ = text_.FreeSpace();
    } else {
      stage_ = lineBuffer_;
      freeSpace_ = kLineBufferSize - 1;
    }
  }

  bool staged_in_text() const { return stage_ != lineBuffer_; }

  // The staged bytes are already in place; the tail completes the line.
  void Append(std::size_t staged, const char* tail, std::size_t tailSize) {
    if (staged + tailSize > freeSpace_) {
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
  char* stage_ = nullptr;
  std::size_t freeSpace_ = 0;
  std::size_t size_ = 0;
  bool streaming_ = false;
  bool nul_ = false;  // the line ends at its first NUL
};

// The general way: one line at a time, from a refill whose CRs are gone.
void TakeLineByLine(Line& line, const char* data, std::size_t size, BlankLineMode mode) {
  const char* end = data + size;
  while (data != end) {
    const char* lf =
        static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    if (lf == nullptr) {
      line.Add(data, static_cast<std::size_t>(end - data));
      return;
    }
    line.Add(data, static_cast<std::size_t>(lf - data));
    line.Finish(mode);
    data = lf + 1;
  }
}

}  // namespace

std::size_t ReadLines(TextInput& input, TextBuffer& text, const RunOptions& options,
                      TextOutput& echo, Os& os, ErrorOutput& messages, Refills refills) {
  OsBlock lineBuffer = AllocateBlock(os, kLineBufferSize);
  // No failure of the run: this input is skipped, and the run goes on with
  // the next, its status unchanged.
  if (!lineBuffer) {
    messages.WriteLine(kOutOfMemory);
    return 0;
  }

  Line line(text, lineBuffer.get(), !options.noEcho, echo);
  std::size_t whole = 0;
  while (input.Read()) {
    echo.TakeForm(input.form());
    if (refills == Refills::InOnePiece && line.TakeInOnePiece(input, options.blankLineMode)) {
      ++whole;
      continue;
    }
    input.DropCarriageReturns();
    TakeLineByLine(line, input.data(), input.size(), options.blankLineMode);
  }
  echo.TakeForm(input.form());
  // The last line ends with the input, empty when the input ended with an LF.
  line.Finish(options.blankLineMode);
  return whole;
}

}  // namespace cliptee
