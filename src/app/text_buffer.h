// The collected text: one fixed block, bytes followed by a NUL.
#pragma once

#include <cstddef>

namespace cliptee {

struct TextBuffer {
  static constexpr std::size_t kBlockSize = 8388608;
  static constexpr std::size_t kCapacity = kBlockSize - 1;  // one byte for the NUL

  char* data = nullptr;  // kBlockSize bytes
  std::size_t size = 0;  // text bytes before the NUL
  bool cut = false;      // a line did not fit; it and all after it were left out

  std::size_t FreeSpace() const { return kCapacity - size; }
};

}  // namespace cliptee
