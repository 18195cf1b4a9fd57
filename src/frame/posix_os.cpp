// POSIX reads, writes, opens and memory for the run.
#include "frame/posix_os.h"

#include "posix/posix_io.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cliptee {
namespace {

int Fd(Handle h) { return static_cast<int>(h); }

// A pipe's peek or splice as a ReadResult.
ReadResult FromPeek(ssize_t got) {
  if (got > 0) return {ReadStatus::Data, static_cast<std::size_t>(got)};
  if (got == 0) return {ReadStatus::End, 0};
  if (errno == EAGAIN) return {ReadStatus::Later, 0};
  return {ReadStatus::Error, 0, errno};
}

// Whether the character set of the user's locale, as setlocale reads it
// from the environment, is UTF-8. The program itself stays in the C locale,
// so that nothing else it calls changes with the user's: the locale is
// only looked at. One that is not there is no UTF-8.
bool LocaleIsUtf8() {
  if (setlocale(LC_CTYPE, "") == nullptr) return false;
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  setlocale(LC_CTYPE, "C");
  return utf8;
}

}  // namespace

// /dev/null has its end ready at once, as a regular file has its bytes.
bool PosixOs::ReadMayWait(Handle h) {
  struct stat st;
  if (fstat(Fd(h), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !IsNullDevice(st);
}

ReadResult PosixOs::Read(Handle h, void* buffer, std::size_t size) {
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
  if (S_ISFIFO(st.st_mode) && peek_.Ready()) return SourceKind::Pipe;
  return SourceKind::Stream;
}

ReadResult PosixOs::Peek(Handle h, void* buffer, std::size_t size, bool wait) {
  return FromPeek(peek_.Peek(Fd(h), buffer, size, wait));
}

ReadResult PosixOs::Splice(Handle h, void* buffer, std::size_t size) {
  return FromPeek(peek_.Splice(Fd(h), buffer, size));
}

void PosixOs::SeekBack(Handle h, std::size_t size) {
  lseek(Fd(h), -static_cast<off_t>(size), SEEK_CUR);
}

bool PosixOs::Write(Handle h, const void* data, std::size_t size) {
  return WriteAll(Fd(h), data, size);
}

// The standard streams go through descriptions of their own: the flags of
// the ones they share with others stay as they are.
WriteNowResult PosixOs::WriteNow(Handle h, const void* data, std::size_t size) {
  int fd = Fd(h);
  if (fd != 1 && fd != 2) return Os::WriteNow(h, data, size);
  return (fd == 1 ? out_ : err_).Write(data, size);
}

int PosixOs::KeepDescriptorForFiles() {
  keepDescriptor_ = true;
  HoldSpareDescriptor();
  return spareDescriptor_ ? 0 : errno;
}

void PosixOs::InputsDone() {
  keepDescriptor_ = false;
  spareDescriptor_.Reset();
  peek_.Reset();
}

void PosixOs::HoldSpareDescriptor() {
  if (!keepDescriptor_ || spareDescriptor_) return;
  spareDescriptor_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
}

// Only a regular file, a folder or /dev/null opens without a wait: a FIFO
// waits for its writer, a device may wait for its line.
bool PosixOs::OpenMayWait(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !IsNullDevice(st);
}

OpenResult PosixOs::OpenForReading(const char* name) {
  spareDescriptor_.Reset();
  int fd;
  do {
    fd = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    HoldSpareDescriptor();
    if (error == ENOMEM) return {OpenStatus::NoMemory, -1};
    return {OpenStatus::Failed, -1};
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    HoldSpareDescriptor();
    return {OpenStatus::Failed, -1};
  }
  return {OpenStatus::Opened, fd};
}

void PosixOs::Close(Handle h) {
  close(Fd(h));
  HoldSpareDescriptor();
}

void* PosixOs::Allocate(std::size_t size) {
  if (size < LargeBlocks::kLeast) return std::malloc(size);
  return large_.Allocate(size);
}

void PosixOs::Free(void* block) {
  if (!large_.Free(block)) std::free(block);
}

void PosixOs::DescribeError(int error, char* text, std::size_t size) {
  std::snprintf(text, size, "%s", std::strerror(error));
}

// A terminal in a locale of UTF-8 takes C1 as U+0080 to U+009F; in any
// other (the C locale, ISO 8859, the multibyte sets of East Asia) a byte
// 0x80 to 0x9F may be C1 on the terminal, as it is on an ISO 8859 one, so
// each is escaped: a name in such a set may show escapes it did not need,
// and none of its bytes acts.
TerminalControls PosixOs::ControlsOf(Handle h) {
  if (!isatty(Fd(h))) return TerminalControls::None;
  static const bool utf8 = LocaleIsUtf8();
  return utf8 ? TerminalControls::Utf8 : TerminalControls::EightBit;
}

// A terminal here shows UTF-8 as it is.
bool PosixOs::WriteUtf8(Handle h, const char* text, std::size_t size) {
  return WriteAll(Fd(h), text, size);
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
