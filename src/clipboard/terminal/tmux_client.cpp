// Running tmux with a time limit: its list of terminals, and load-buffer for the text.
#include "clipboard/terminal/tmux_client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "posix/unique_fd.h"

extern char** environ;

namespace cliptee {
namespace {

using Clock = std::chrono::steady_clock;

// A tmux that does not answer in this time is given up, and the plain
// sequence goes instead: the run must not hang on it.
constexpr auto kTmuxPatience = std::chrono::seconds(5);
// The terminals of a server, one path a line: far more than any server has.
constexpr std::size_t kListKeepBytes = 64 * 1024;

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// What goes into tmux and what comes out: input null gives it /dev/null,
// output null sends its output there. Of the output, the first keepBytes
// bytes are kept and the rest read and dropped.
struct Exchange {
  const char* input = nullptr;
  std::size_t inputSize = 0;
  char* output = nullptr;
  std::size_t keepBytes = 0;
  std::size_t got = 0;
};

bool MakePipe(UniqueFd& read, UniqueFd& write) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  read.Reset(fds[0]);
  write.Reset(fds[1]);
  return true;
}

// Writes what the pipe takes now; false once it is done, all written or refused.
bool Feed(UniqueFd& writer, Exchange& io, std::size_t& sent, bool& whole) {
  for (;;) {
    ssize_t n = write(writer.get(), io.input + sent, io.inputSize - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      if (sent < io.inputSize) continue;
      writer.Reset();  // its end of input: tmux takes what came and goes on
      return false;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    whole = false;
    writer.Reset();
    return false;
  }
}

// Reads what the pipe has now; false at its end.
bool Drain(UniqueFd& reader, Exchange& io) {
  char scrap[4096];
  for (;;) {
    bool keep = io.got < io.keepBytes;
    char* to = keep ? io.output + io.got : scrap;
    std::size_t size = keep ? io.keepBytes - io.got : sizeof scrap;
    ssize_t n = read(reader.get(), to, size);
    if (n > 0) {
      if (keep) io.got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    reader.Reset();
    return false;
  }
}

// Ends once tmux has ended, or is killed at the deadline: true for status 0
// with all of the input taken. The pipes are ours alone, so they may be
// non-blocking.
bool RunTmux(char* const argv[], Exchange& io) {
  UniqueFd inRead, inWrite, outRead, outWrite;
  if (io.input != nullptr && !MakePipe(inRead, inWrite)) return false;
  if (io.output != nullptr && !MakePipe(outRead, outWrite)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inRead)
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outWrite)
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "tmux", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  inRead.Reset();
  outWrite.Reset();
  if (spawned != 0) return false;
  Clock::time_point deadline = Clock::now() + kTmuxPatience;
  if (inWrite) fcntl(inWrite.get(), F_SETFL, O_NONBLOCK);
  if (outRead) fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  bool whole = true;
  if (inWrite && io.inputSize == 0) inWrite.Reset();
  while ((inWrite || outRead) && MillisecondsUntil(deadline) > 0) {
    pollfd fds[2] = {{inWrite.get(), POLLOUT, 0}, {outRead.get(), POLLIN, 0}};
    if (poll(fds, 2, MillisecondsUntil(deadline)) < 0 && errno != EINTR) break;
    if (inWrite && fds[0].revents != 0) Feed(inWrite, io, sent, whole);
    if (outRead && fds[1].revents != 0) Drain(outRead, io);
  }
  if (inWrite) whole = false;
  inWrite.Reset();
  outRead.Reset();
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
  return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The device of this process's controlling terminal: a descriptor opened
// through /dev/tty is that device's, though fstat names /dev/tty itself.
bool TerminalDevice(int tty, dev_t& device) {
  unsigned int number = 0;
  if (ioctl(tty, TIOCGDEV, &number) != 0) return false;
  device = static_cast<dev_t>(number);
  return true;
}

bool NamesDevice(const char* path, dev_t device) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == device;
}

}  // namespace

TmuxTerminal AskTmuxAbout(int tty) {
  dev_t device = 0;
  if (!TerminalDevice(tty, device)) return TmuxTerminal::Unknown;
  // Every pane's terminal, then every attached client's, one a line.
  char tmux[] = "tmux";
  char panes[] = "list-panes";
  char all[] = "-a";
  char format[] = "-F";
  char paneTty[] = "#{pane_tty}";
  char then[] = ";";
  char clients[] = "list-clients";
  char clientTty[] = "#{client_tty}";
  char* argv[] = {tmux, panes, all, format, paneTty, then, clients, format, clientTty, nullptr};
  std::unique_ptr<char[]> list(new (std::nothrow) char[kListKeepBytes + 1]);
  if (!list) return TmuxTerminal::Unknown;
  Exchange io;
  io.output = list.get();
  io.keepBytes = kListKeepBytes;
  if (!RunTmux(argv, io)) return TmuxTerminal::Unknown;
  list[io.got] = '\0';
  for (char* line = list.get(); *line != '\0';) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    if (line[0] == '/' && NamesDevice(line, device)) return TmuxTerminal::InTmux;
    if (end == nullptr) break;
    line = end + 1;
  }
  return TmuxTerminal::NotInTmux;
}

bool LoadTmuxBuffer(const char* text, std::size_t n) {
  char tmux[] = "tmux";
  char load[] = "load-buffer";
  char toClipboard[] = "-w";
  char fromInput[] = "-";
  char* argv[] = {tmux, load, toClipboard, fromInput, nullptr};
  Exchange io;
  io.input = text;
  io.inputSize = n;
  return RunTmux(argv, io);
}

}  // namespace cliptee
