// POSIX helpers shared by the Os and the Linux clipboard: waits, whole writes, /dev/null.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace cliptee {

// Waits until fd is ready for events: a descriptor inherited in
// non-blocking mode waits here instead of failing.
void WaitFor(int fd, short events);

// Whether st is /dev/null's, which takes a write and ends a read at once.
bool IsNullDevice(const struct stat& st);

// fd opened anew through /proc, write-only and non-blocking, in a file
// description of our own: a pipe opens as the same pipe, a terminal as the
// same terminal (and not as our controlling one), so that the flags of the
// description others share stay theirs. -1 where that cannot be had.
int OpenOwnDescription(int fd);

// Writes all size bytes to fd, waiting where fd is non-blocking; false when
// a write failed.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace cliptee
