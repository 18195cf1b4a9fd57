// Eight or sixteen bytes at a time: the word and SSE2 tricks behind the refill copy and the echo.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
// A compiler's header, not an operating system's, so the portable core may
// have it; SSE2 is part of every x86-64, so no check at run time is needed.
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Sixteen bytes at a time, at any address.
inline __m128i LoadChunk(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreChunk(char* p, __m128i chunk) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), chunk);
}
// Four chunks, one after the other: a run of 64 bytes with nothing to change.
inline void StoreRun(char* p, __m128i a, __m128i b, __m128i c, __m128i d) {
  StoreChunk(p, a);
  StoreChunk(p + 16, b);
  StoreChunk(p + 32, c);
  StoreChunk(p + 48, d);
}

// Bit i set where byte i of a comparison's result is set: for the chunk
// loaded from p, bit i stands for p[i].
inline unsigned ChunkMarks(__m128i compared) {
  return static_cast<unsigned>(_mm_movemask_epi8(compared));
}
inline unsigned ChunkBytesEqual(__m128i chunk, char b) {
  return ChunkMarks(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(b)));
}
#endif

}  // namespace cliptee
