// Sending the text to the terminal: tmux's buffer, screen's wrapped pieces or one plain OSC 52.
#include "clipboard/terminal/terminal_clipboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "clipboard/terminal/osc52.h"
#include "posix/posix_io.h"

extern char** environ;

namespace cliptee {
namespace {

using Clock = std::chrono::steady_clock;

// tmux takes a program's own escape sequence whose body, between ESC ] and
// the closing ESC \, is under this; a longer one it drops without a word.
constexpr std::size_t kTmuxSequenceLimit = 1 << 20;
constexpr std::size_t kFraming = 4;
// A tmux that does not answer in this time is given up, and the plain
// sequence goes instead: the run must not hang on it.
constexpr auto kTmuxPatience = std::chrono::seconds(5);
constexpr const char* kLimitVariable = "CLIPTEE_OSC52_MAX";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Runs tmux load-buffer -w - with the text on its standard input: true once
// it ended with status 0. Its pipe is ours alone, so it may be non-blocking.
bool LoadTmuxBuffer(const char* text, std::size_t n) {
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  UniqueFd reader(in[0]), writer(in[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, reader.get(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char tmux[] = "tmux";
  char load[] = "load-buffer";
  char toClipboard[] = "-w";
  char fromInput[] = "-";
  char* argv[] = {tmux, load, toClipboard, fromInput, nullptr};
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  reader.Reset();
  if (spawned != 0) return false;
  Clock::time_point deadline = Clock::now() + kTmuxPatience;
  fcntl(writer.get(), F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  bool written = true;
  while (sent < n) {
    ssize_t wrote = write(writer.get(), text + sent, n - sent);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    pollfd ready{writer.get(), POLLOUT, 0};
    if (wrote < 0 && errno == EAGAIN && poll(&ready, 1, MillisecondsUntil(deadline)) > 0) continue;
    written = false;
    break;
  }
  // Its end of input: tmux takes what came and ends.
  writer.Reset();
  int status = 0;
  for (;;) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return false;
    if (MillisecondsUntil(deadline) == 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    poll(nullptr, 0, 5);
  }
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::unique_ptr<TerminalClipboard> TerminalClipboard::Reach(void (*report)(const char* line),
                                                           char* why, std::size_t size) {
  UniqueFd tty(open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) {
    std::snprintf(why, size, "no terminal (/dev/tty: %s)", std::strerror(errno));
    return nullptr;
  }
  return std::make_unique<TerminalClipboard>(std::move(tty), report);
}

bool TerminalClipboard::Take() {
  const char* value = std::getenv(kLimitVariable);
  if (value == nullptr || value[0] == '\0') return true;
  char* end = nullptr;
  errno = 0;
  unsigned long long limit = std::strtoull(value, &end, 10);
  if (errno == 0 && *end == '\0' && value[0] >= '0' && value[0] <= '9' && limit > 0) {
    limit_ = static_cast<std::size_t>(limit);
    return true;
  }
  std::snprintf(line_, sizeof line_, "cliptee: %s is \"%.40s\": not a number of bytes",
                kLimitVariable, value);
  report_(line_);
  return false;
}

const char* TerminalClipboard::Place(const char* text, std::size_t n) {
  bool inTmux = Set("TMUX");
  Osc52Framing framing = !inTmux && Set("STY") ? Osc52Framing::Screen : Osc52Framing::Plain;
  std::size_t size = Osc52Size(framing, n);
  if (limit_ != 0 && size > limit_) {
    std::snprintf(line_, sizeof line_,
                  "cliptee: the terminal sequence would be %zu bytes, over %s (%zu); nothing "
                  "was sent",
                  size, kLimitVariable, limit_);
    return line_;
  }
  if (inTmux && LoadTmuxBuffer(text, n)) return nullptr;
  if (inTmux && size - kFraming >= kTmuxSequenceLimit) {
    std::snprintf(line_, sizeof line_,
                  "cliptee: the terminal sequence would be %zu bytes, over tmux's limit of %zu; "
                  "nothing was sent",
                  size, kTmuxSequenceLimit + kFraming - 1);
    return line_;
  }
  std::unique_ptr<char, FreeBlock> sequence(static_cast<char*>(std::malloc(size)));
  if (!sequence) return "cliptee: no memory for the terminal sequence";
  BuildOsc52(framing, text, n, sequence.get());
  return Send(sequence.get(), size);
}

const char* TerminalClipboard::Send(const char* sequence, std::size_t size) {
  if (WriteAll(tty_.get(), sequence, size)) return nullptr;
  std::snprintf(line_, sizeof line_, "cliptee: cannot write to the terminal: %s",
                std::strerror(errno));
  return line_;
}

}  // namespace cliptee
