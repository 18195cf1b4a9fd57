// The deadline on a display's connection: a timer whose handler shuts down the sockets made since.
#include "clipboard/linux/connect_deadline.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace cliptee {
namespace {

constexpr std::size_t kWordBits = 64;
// A connection attempt holds a few descriptors at once at most (its socket,
// the authority file, a name lookup's); they take the lowest free numbers,
// so all lie below the highest one open before plus this.
constexpr int kNewDescriptors = 64;
// Without /proc the open descriptors are asked one by one, up to this.
constexpr rlim_t kMostAsked = 1 << 16;
constexpr suseconds_t kRepeatMicroseconds = 100000;

// Read by the handler: set before the timer is armed, cleared after it is
// disarmed.
const std::uint64_t* existing = nullptr;
int checked = 0;  // the descriptors below this are looked at
volatile sig_atomic_t expired = 0;

bool Existed(int fd) {
  std::size_t word = static_cast<std::size_t>(fd) / kWordBits;
  return (existing[word] >> (static_cast<std::size_t>(fd) % kWordBits) & 1) != 0;
}

// Async-signal-safe: fstat and shutdown only.
void OnDeadline(int) {
  int saved = errno;
  expired = 1;
  for (int fd = 0; fd < checked; ++fd) {
    if (Existed(fd)) continue;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) shutdown(fd, SHUT_RDWR);
  }
  errno = saved;
}

void Mark(std::vector<std::uint64_t>& bits, int fd) {
  std::size_t word = static_cast<std::size_t>(fd) / kWordBits;
  if (bits.size() <= word) bits.resize(word + 1);
  bits[word] |= std::uint64_t{1} << (static_cast<std::size_t>(fd) % kWordBits);
}

// The descriptors open now. The directory's own descriptor is left out: it
// is closed again at once, and the display's socket may get its number.
// Read with getdents64 into a buffer on the stack rather than opendir's on
// the heap: the page that one would touch stays resident in the process
// that serves the text.
std::vector<std::uint64_t> OpenDescriptors() {
  std::vector<std::uint64_t> bits;
  int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(dirent64) char buffer[2048];
    for (;;) {
      ssize_t got = getdents64(dir, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dir || fd < 0) continue;
        Mark(bits, static_cast<int>(fd));
      }
    }
    close(dir);
    return bits;
  }
  rlimit limit{};
  rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : kMostAsked;
  if (most > kMostAsked) most = kMostAsked;
  for (rlim_t fd = 0; fd < most; ++fd)
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) Mark(bits, static_cast<int>(fd));
  return bits;
}

}  // namespace

ConnectDeadline::ConnectDeadline() : before_(OpenDescriptors()) {
  // One word more than the marks, so that every descriptor looked at has its bit.
  before_.resize(before_.size() + (kNewDescriptors + kWordBits - 1) / kWordBits + 1);
  int highest = -1;
  for (std::size_t word = 0; word < before_.size(); ++word)
    for (std::size_t bit = 0; bit < kWordBits; ++bit)
      if ((before_[word] >> bit & 1) != 0) highest = static_cast<int>(word * kWordBits + bit);
  existing = before_.data();
  checked = highest + 1 + kNewDescriptors;
  expired = 0;

  struct sigaction action {};
  action.sa_handler = OnDeadline;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGALRM, &action, &previousAction_);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, &previousMask_);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(kConnectPatience.count());
  timer.it_interval.tv_usec = kRepeatMicroseconds;
  setitimer(ITIMER_REAL, &timer, &previousTimer_);
}

ConnectDeadline::~ConnectDeadline() {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarm, nullptr);
  setitimer(ITIMER_REAL, &previousTimer_, nullptr);
  // A signal of ours that came after the block is taken here, so that the
  // disposition put back does not get it.
  timespec none{};
  while (sigtimedwait(&alarm, nullptr, &none) == SIGALRM) {
  }
  sigaction(SIGALRM, &previousAction_, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  existing = nullptr;
  checked = 0;
}

bool ConnectDeadline::Expired() const { return expired != 0; }

}  // namespace cliptee
