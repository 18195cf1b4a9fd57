// The one way a line reaches standard error: the run's, the frame's, and what the clipboard reports.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "app/os.h"
#include "app/text_output.h"
#include "common/hold_keeper.h"
#include "common/message_sink.h"

namespace cliptee {

// Each line is written out at once, in one write where it fits; the echo,
// when given, is flushed first, so that on a shared console the lines and
// the echo come out in the order they arose.
class ErrorOutput final : public MessageSink {
 public:
  explicit ErrorOutput(Os& os, TextOutput* echo = nullptr);
  ErrorOutput(const ErrorOutput&) = delete;
  ErrorOutput& operator=(const ErrorOutput&) = delete;

  // From here on, while keeper is not null, no line waits with the
  // clipboard held in this process.
  void SetHoldKeeper(HoldKeeper* keeper);

  // A line of the program's own, UTF-8, shown as standard error shows it.
  void WriteLine(const char* utf8) override;
  // The same from a format of the message table and its fields.
  [[gnu::format(printf, 2, 3)]] void WriteFormatted(const char* format, ...);
  // A line of bytes as they are, from a format of the message table whose
  // every field is %s; the first field is a file's name as given, of any
  // length, which a terminal gets with its controls as escapes.
  void WriteBytes(const char* format, std::initializer_list<const char*> fields);
  // The process frame's form: a line end, the message, a line end, each
  // straight to the handle.
  void WriteFramed(const char* message);

 private:
  // The line end standard error takes: CR LF in text mode, else LF.
  const char* LineEnd() const;

  Os& os_;
  TextOutput* echo_;
  HoldKeeper* keeper_ = nullptr;
  TextOutput err_;
};

}  // namespace cliptee
