// Looking into a pipe without taking from it, and taking only what was used.
#pragma once

#include <poll.h>

#include <cstddef>

#include "app/os.h"
#include "posix/posix_io.h"
#include "posix/unique_fd.h"

namespace cliptee {

// tee(2) copies what a pipe holds into a pipe of our own without taking it
// from the source, to be read from there; the bytes used are then moved by
// splice(2) into our pipe and read from there again, so that what is taken
// is what another reader of the same pipe did not take meanwhile, each byte
// going to one of them. Nothing here changes the flags of the source's
// description, which its writer or a later reader may share.
class PipeLook {
 public:
  // False where the pipe of our own cannot be had: the source is then read
  // as it comes.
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
  ReadResult Take(int fd, void* buffer, std::size_t size);
  // Gives up the pipe of our own; Ready makes it anew.
  void Reset() {
    readEnd_.Reset();
    writeEnd_.Reset();
  }

 private:
  ReadResult TryPeek(int fd, void* buffer, std::size_t size);
  ReadResult ReadOurs(void* buffer, std::size_t size);

  UniqueFd readEnd_, writeEnd_;
};

}  // namespace cliptee
