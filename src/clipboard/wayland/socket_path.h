// Whether a display name can lead to a Wayland socket at all: its path must fit a socket address.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace cliptee {

// The bytes a socket's path may take, its terminator included (108 on Linux).
inline constexpr std::size_t kSocketPathSize = sizeof(sockaddr_un{}.sun_path);

// The path libwayland connects to is an absolute name as it stands, and any
// other name in directory (XDG_RUNTIME_DIR) after a '/'. One that does not
// fit with its terminator leads to no socket: libwayland would refuse it
// with a line of its own on standard error, the whole path in it.
[[nodiscard]] inline bool SocketPathFits(const char* directory, const char* name) {
  std::size_t length = std::strlen(name);
  if (name[0] != '/') length += std::strlen(directory) + 1;
  return length < kSocketPathSize;
}

}  // namespace cliptee
