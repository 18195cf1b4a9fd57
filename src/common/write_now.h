// What a write that never waits did: the answer of Os::WriteNow and of the POSIX writer under it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cliptee {

enum class WriteNowStatus : std::uint8_t {
  Done,         // every byte given was written
  WouldWait,    // the rest would wait, or the system cannot tell (nothing written then)
  Failed,       // the system refused the write
  Interrupted,  // a signal came before the rest was written
};

struct WriteNowResult {
  WriteNowStatus status;
  std::size_t written;  // of the bytes given, those written
};

}  // namespace cliptee
