// Writing to a standard stream without ever waiting, where that can be had.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/write_now.h"
#include "posix/unique_fd.h"

namespace cliptee {

// The descriptor's own flags are shared with whoever else holds its
// description (the shell, the reader of a pipe) and are not ours to change:
// a pipe or a terminal is written through a description of our own, opened
// anew non-blocking; a socket with MSG_DONTWAIT. A regular file and
// /dev/null never make a write wait.
class NoWaitOutput {
 public:
  explicit NoWaitOutput(int fd) : fd_(fd) {}

  // Writes what goes without waiting. WouldWait also where no such way
  // exists: then nothing was written.
  [[nodiscard]] WriteNowResult Write(const void* data, std::size_t size);

 private:
  enum class Way : std::uint8_t { Unknown, Plain, Private, Send, Waits };
  Way Find();

  int fd_;
  Way way_ = Way::Unknown;
  UniqueFd private_;
};

}  // namespace cliptee
