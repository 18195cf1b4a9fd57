// The one failure that crosses a room: from where it happens to where the run or the process ends.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace cliptee {

enum class FailureKind : std::uint8_t {
  // The clipboard could not be taken or did not take the text: the lines,
  // then status 2.
  Clipboard,
  // Memory ran out where the run cannot go on (opening a file): the
  // abnormal end, status 3, as when the standard library's own fails.
  NoMemory,
};

// Thrown where it happens and caught only where the process ends. What it
// says goes to standard error as up to two lines of UTF-8: why, when more is
// known than the message says (copied here, so that it outlives whatever
// wrote it), then the message itself.
struct Failure {
  FailureKind kind;
  const char* message;  // null: the reason says it all
  char reason[256];     // empty: none

  static Failure Clipboard(const char* message, const char* reason = "") {
    Failure f{FailureKind::Clipboard, message, {}};
    std::snprintf(f.reason, sizeof f.reason, "%s", reason);
    return f;
  }
  // The same with a reason made from a format of the message table.
  [[gnu::format(printf, 2, 3)]] static Failure ClipboardFormatted(const char* message,
                                                                  const char* format, ...) {
    Failure f{FailureKind::Clipboard, message, {}};
    va_list fields;
    va_start(fields, format);
    std::vsnprintf(f.reason, sizeof f.reason, format, fields);
    va_end(fields);
    return f;
  }
  static Failure NoMemory() { return Failure{FailureKind::NoMemory, nullptr, {}}; }
};

}  // namespace cliptee
