// POSIX reads, writes, opens and memory for the run.
#include "frame/posix_os.h"

#include "posix/posix_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cliptee {
namespace {

int Fd(Handle h) { return static_cast<int>(h); }

// A message and its line end, cut to what one write of it holds.
struct MessageLine {
  explicit MessageLine(const char* utf8) {
    size = std::strlen(utf8);
    if (size + 2 > sizeof text) size = sizeof text - 2;
    std::memcpy(text, utf8, size);
    std::memcpy(text + size, "\r\n", 2);
    size += 2;
  }
  char text[512];
  std::size_t size;
};

// Only a regular file, a folder or /dev/null opens without a wait: a FIFO
// waits for its writer, a device may wait for its line.
bool OpenMayWait(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !IsNullDevice(st);
}

}  // namespace

// /dev/null has its end ready at once, as a regular file has its bytes.
bool PosixOs::ReadMayWait(Handle h) {
  struct stat st;
  if (fstat(Fd(h), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !IsNullDevice(st);
}

// Each read of a File or look into a Pipe comes between two blocks: the
// pastes asked for meanwhile are answered there.
ReadResult PosixOs::Read(Handle h, void* buffer, std::size_t size) {
  clipboard_.Attend();
  for (;;) {
    ssize_t n = read(Fd(h), buffer, size);
    if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
    if (n == 0) return {ReadStatus::End, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitFor(Fd(h), POLLIN);
      continue;
    }
    return {ReadStatus::Error, 0, errno};
  }
}

SourceKind PosixOs::KindOf(Handle h) {
  struct stat st;
  if (fstat(Fd(h), &st) != 0) return SourceKind::Stream;
  if (S_ISREG(st.st_mode)) return SourceKind::File;
  if (S_ISFIFO(st.st_mode) && look_.Ready()) return SourceKind::Pipe;
  return SourceKind::Stream;
}

ReadResult PosixOs::Peek(Handle h, void* buffer, std::size_t size, bool wait) {
  clipboard_.Attend();
  return look_.Peek(Fd(h), buffer, size, wait, [this] { clipboard_.BeforeWait(); });
}

ReadResult PosixOs::Take(Handle h, void* buffer, std::size_t size) {
  return look_.Take(Fd(h), buffer, size);
}

void PosixOs::DescribeError(int error, char* text, std::size_t size) {
  std::snprintf(text, size, "%s", std::strerror(error));
}

void PosixOs::Unread(Handle h, std::size_t size) {
  lseek(Fd(h), -static_cast<off_t>(size), SEEK_CUR);
}

bool PosixOs::Write(Handle h, const void* data, std::size_t size) {
  int fd = Fd(h);
  const char* bytes = static_cast<const char*>(data);
  if (clipboard_.HeldHere() && (fd == 1 || fd == 2))
    return WriteHeldHere(fd == 1 ? out_ : err_, fd, bytes, size);
  return WriteAll(fd, bytes, size);
}

bool PosixOs::WriteHeldHere(NoWaitOutput& output, int fd, const char* data, std::size_t size) {
  while (clipboard_.HeldHere()) {
    NoWaitOutput::Result r = output.Write(data, size);
    data += r.written;
    size -= r.written;
    switch (r.outcome) {
      case NoWaitOutput::Outcome::Done:
        return true;
      case NoWaitOutput::Outcome::Failed:
        return false;
      case NoWaitOutput::Outcome::Interrupted:
        // A stop held back (SIGTTOU at a background write to the terminal)
        // is carried out there, once the hold has gone elsewhere.
        clipboard_.Attend();
        continue;
      case NoWaitOutput::Outcome::WouldWait:
        clipboard_.BeforeWait();
        continue;
    }
  }
  return WriteAll(fd, data, size);
}

int PosixOs::KeepRoomForFiles() {
  keepRoom_ = true;
  KeepRoom();
  return room_ ? 0 : errno;
}

void PosixOs::InputsDone() {
  keepRoom_ = false;
  room_.Reset();
  look_.Reset();
}

void PosixOs::KeepRoom() {
  if (keepRoom_ && !room_) room_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

OpenResult PosixOs::OpenForReading(const char* name) {
  // The hold goes elsewhere before an open that may wait, as before a read.
  if (OpenMayWait(name)) clipboard_.BeforeWait();
  room_.Reset();
  int fd;
  do {
    fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    KeepRoom();
    if (error == ENOMEM) return {OpenStatus::NoMemory, -1};
    return {OpenStatus::Failed, -1};
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    KeepRoom();
    return {OpenStatus::Failed, -1};
  }
  return {OpenStatus::Opened, fd};
}

void PosixOs::Close(Handle h) {
  close(Fd(h));
  KeepRoom();
}

void* PosixOs::Allocate(std::size_t size) {
  if (size < LargeBlocks::kLeast) return std::malloc(size);
  return large_.Allocate(size);
}

void PosixOs::Free(void* block) {
  if (!large_.Free(block)) std::free(block);
}

void PosixOs::WriteMessageLine(const char* utf8) {
  MessageLine line(utf8);
  Write(2, line.text, line.size);
}

const char* PosixOs::ClipboardUsage() {
  return "The clipboard is the first that can be reached of: Wayland (WAYLAND_DISPLAY,\n"
         "with data-control), X11 (DISPLAY), the terminal (OSC 52 to /dev/tty, or\n"
         "tmux's buffer). CLIPTEE_CLIPBOARD=auto|wayland|x11|terminal picks one;\n"
         "CLIPTEE_OSC52_MAX=BYTES refuses a larger terminal sequence.\n";
}

void WriteStandardErrorLine(const char* utf8) {
  MessageLine line(utf8);
  WriteAll(2, line.text, line.size);
}

void PosixOs::Terminate(unsigned status) { _exit(static_cast<int>(status)); }

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

void ProgramPathFromProc(char* buffer, std::size_t offered) {
  ssize_t n = readlink("/proc/self/exe", buffer, offered);
  if (n < 0 || static_cast<std::size_t>(n) >= offered) n = 0;
  buffer[n] = '\0';
}

}  // namespace cliptee
