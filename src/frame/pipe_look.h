// Looking into a pipe without taking from it, and taking only what was used.
#pragma once

#include <poll.h>

#include <cstddef>

#include "app/os.h"
#include "posix/posix_io.h"
#include "posix/unique_fd.h"

namespace cliptee {

// tee(2) copies what a pipe holds into a pipe of our own without taking it
// from the source; the bytes used are then taken by splice(2) into
// /dev/null, neither copied to memory. Nothing here changes the flags of
// the source's description, which its writer or a later reader may share.
class PipeLook {
 public:
  // False where the pipe of our own or /dev/null cannot be had: the source
  // is then read as it comes.
  [[nodiscard]] bool Ready();

  // As Os::Peek; beforeWait is called once, before the first wait.
  template <typename BeforeWait>
  ReadResult Peek(int fd, void* buffer, std::size_t size, bool wait, BeforeWait beforeWait) {
    bool told = false;
    for (;;) {
      ReadResult r = TryPeek(fd, buffer, size);
      if (r.status != ReadStatus::Later || !wait) return r;
      if (!told) {
        beforeWait();
        told = true;
      }
      WaitFor(fd, POLLIN);
    }
  }
  void Skip(int fd, std::size_t size);

 private:
  ReadResult TryPeek(int fd, void* buffer, std::size_t size);

  UniqueFd readEnd_, writeEnd_, null_;
};

}  // namespace cliptee
