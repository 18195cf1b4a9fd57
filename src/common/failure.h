// The one failure that crosses a room: from where it happens to where the run or the process ends.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "common/message_line.h"

namespace cliptee {

// What ended the run before its end. Each kind carries what its lines
// need; the process frame alone (RunProcess) writes them and picks the
// status.
enum class FailureKind : std::uint8_t {
  // The clipboard could not be taken or did not take the text: the reason,
  // then the message, each where given; status 2.
  Clipboard,
  // No memory for the text: kOutOfMemory; status 2, since nothing was copied.
  NoMemoryForText,
  // No descriptor is left to open the named files with: kNoDescriptorForFiles
  // with the system's reason; status 2, before the clipboard is touched.
  NoDescriptorForFiles,
  // Memory ran out where the run cannot go on (opening a file): the
  // abnormal end, status 3, as when the standard library's own fails.
  NoMemory,
};

// Thrown where it happens and caught only where the process ends. The
// reason is copied here, so that it outlives whatever wrote it; it is UTF-8.
struct Failure {
  FailureKind kind;
  const char* message;              // of the table; null: the reason says it all
  char reason[kMessageLineSize];    // empty: none

  static Failure Clipboard(const char* message, const char* reason = "") {
    return Of(FailureKind::Clipboard, message, reason);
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
  static Failure NoMemoryForText() { return Of(FailureKind::NoMemoryForText, nullptr, ""); }
  // reason: the system's phrase for why no descriptor was left.
  static Failure NoDescriptorForFiles(const char* reason) {
    return Of(FailureKind::NoDescriptorForFiles, nullptr, reason);
  }
  static Failure NoMemory() { return Of(FailureKind::NoMemory, nullptr, ""); }

 private:
  static Failure Of(FailureKind kind, const char* message, const char* reason) {
    Failure f{kind, message, {}};
    std::snprintf(f.reason, sizeof f.reason, "%s", reason);
    return f;
  }
};

}  // namespace cliptee
