// Eight bytes at a time: the word tricks behind the refill copy and the echo.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace cliptee {

// Byte i of the word is p[i], on either byte order, so that shifting the word
// right moves its bytes towards p[0].
inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) swapped = swapped << 8 | (word & 0xFF);
    word = swapped;
  }
  return word;
}

inline void StoreWord(char* p, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i, word >>= 8) swapped = swapped << 8 | (word & 0xFF);
    word = swapped;
  }
  std::memcpy(p, &word, 8);
}

// 0x80 in each byte of word that equals b and 0 elsewhere: exact, with no
// carry from one byte into the next, so each set bit stands for one byte.
inline std::uint64_t BytesEqual(std::uint64_t word, unsigned char b) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t x = word ^ (0x0101010101010101u * b);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The byte index of the lowest and of the highest byte set in a BytesEqual mask.
inline unsigned FirstMarked(std::uint64_t mask) {
  return static_cast<unsigned>(std::countr_zero(mask)) >> 3;
}
inline unsigned LastMarked(std::uint64_t mask) {
  return (63 - static_cast<unsigned>(std::countl_zero(mask))) >> 3;
}

}  // namespace cliptee
