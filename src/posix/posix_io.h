// POSIX helpers shared by the Os and the Linux clipboard: whole writes, large blocks.
#pragma once

#include <cstddef>

namespace cliptee {

// Waits until fd is ready for events: a descriptor inherited in
// non-blocking mode waits here instead of failing.
void WaitFor(int fd, short events);

// Writes all size bytes to fd, waiting where fd is non-blocking; false when
// a write failed.
bool WriteAll(int fd, const void* data, std::size_t size);

// malloc, but a block of 2 MiB or more goes on huge pages where the system
// allows (a large text filled page by page then costs a few faults, not
// thousands) and is left out of every forked child: the clipboard's
// processes must not share the run's pages, or each write to them would
// copy one. Freed with free.
void* AllocateLarge(std::size_t size);

// Lets a child forked from now on inherit the pages of data[0..size), which
// may lie in a block from AllocateLarge; the rest of that block stays out.
void InheritOnFork(const void* data, std::size_t size);

}  // namespace cliptee
