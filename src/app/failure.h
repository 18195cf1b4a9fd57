// The one failure that ends a run before its end, and how the process then ends.
#pragma once

#include <cstdint>

namespace cliptee {

enum class FailureKind : std::uint8_t {
  // The clipboard could not be opened or did not take the text: the
  // message, and status 2.
  Clipboard,
  // Memory ran out where the run cannot go on (opening a file): the
  // abnormal end, status 3, as when the standard library's own fails.
  NoMemory,
};

struct Failure {
  FailureKind kind;
  const char* message;  // Clipboard: one line of UTF-8 without its end; else null
};

}  // namespace cliptee
