// One Wayland paste: the text written to what its reader passed, without blocking any other.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "posix/unique_fd.h"

namespace cliptee {

// A reader passes whatever it likes: a pipe, a terminal, a socket, a file.
// Its description may be shared with the reader and others, so its flags
// are never changed; the text is written without waiting where that can be
// had without them, and by a child process of its own elsewhere. Either way
// a paste that waits for its reader holds up no other.
class Paste {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

  // Takes over fd, the descriptor the reader passed.
  explicit Paste(int fd);
  ~Paste();
  Paste(Paste&& other) noexcept;
  Paste& operator=(Paste&& other) noexcept;
  Paste(const Paste&) = delete;
  Paste& operator=(const Paste&) = delete;

  // The descriptor this process holds for the paste (kept open across a fork).
  int fd() const { return fd_.get(); }
  // Where the text goes through a child, it is started here: only in the
  // process that serves the text, for the child lives as long as that one.
  // False when it cannot be started now; it is then tried again later.
  [[nodiscard]] bool Start(const char* text, std::size_t size);
  bool started() const { return way_ != Way::Waiting; }
  // What to poll the descriptor for.
  short events() const { return way_ == Way::Child ? POLLIN : POLLOUT; }
  // Once polled ready: writes what the reader takes now, or hears how far
  // the child got. False when the paste is over, written whole or its reader
  // gone. Once the process is ending, each take renews the paste's grace.
  [[nodiscard]] bool Continue(const char* text, std::size_t size, bool ending);

  Clock::time_point deadline = kNoDeadline;

 private:
  enum class Way : std::uint8_t {
    Own,      // a description of our own, opened anew non-blocking: a pipe, a terminal
    Socket,   // the reader's socket, sent to without waiting (MSG_DONTWAIT)
    Waiting,  // for a child: fd_ is the reader's descriptor until Start
    Child,    // a child writes it as passed; fd_ is the pipe it reports on
  };

  void EndChild();

  UniqueFd fd_;
  Way way_ = Way::Waiting;
  std::size_t sent_ = 0;
  pid_t child_ = -1;
};

}  // namespace cliptee
