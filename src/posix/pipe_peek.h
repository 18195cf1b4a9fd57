// Looking into a pipe without taking from it, and taking only what was used.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "posix/unique_fd.h"

namespace cliptee {

// tee(2) copies what a pipe holds into a pipe of our own without taking it
// from the source, to be read from there; the bytes used are then moved by
// splice(2) into our pipe and read from there again, so that what is taken
// is what another reader of the same pipe did not take meanwhile, each byte
// going to one of them. Nothing here changes the flags of the source's
// description, which its writer or a later reader may share.
class PipePeek {
 public:
  // False where the pipe of our own cannot be had: the source is then read
  // as it comes.
  [[nodiscard]] bool Ready();
  // Gives up the pipe of our own; Ready makes it anew.
  void Reset();

  // Copies at most size of the bytes fd holds now into buffer, without
  // taking them: how many; 0 once the writers are gone and nothing is left;
  // -1 with errno, EAGAIN where nothing is there yet and wait is false.
  // With wait, first waits until some are there or the writers are gone.
  [[nodiscard]] ssize_t Peek(int fd, void* buffer, std::size_t size, bool wait);
  // Splices at most size bytes from fd's front into buffer without waiting:
  // how many; 0 at the end; -1 with errno, EAGAIN where another reader took
  // them all.
  [[nodiscard]] ssize_t Splice(int fd, void* buffer, std::size_t size);

 private:
  ssize_t TryPeek(int fd, void* buffer, std::size_t size);
  ssize_t ReadOurs(void* buffer, std::size_t size);

  UniqueFd readEnd_, writeEnd_;
};

}  // namespace cliptee
