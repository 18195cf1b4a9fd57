// The byte loops of the input, the echo and the collection, each with a plain version beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_words.h"

namespace cliptee {

// The loops below go eight or sixteen bytes at a time, or through the C
// library's searches. Each has a plain twin of the same name in
// cliptee::plain, a byte at a time, that does what the loop is to do and
// nothing more: the tests hold the loops to them.

// Removes every CR from data[0..size) in place; returns the new size.
std::size_t RemoveCarriageReturns(char* data, std::size_t size);

// Copies from[0..size) to to, leaving out every CR; returns the bytes copied.
// Of to[0..size), also bytes past the copy's end may be written.
std::size_t CopyDroppingCarriageReturns(char* to, const char* from, std::size_t size);

// The same, but kHasNul where from[0..size) holds a NUL, with to[0..size)
// written in part.
inline constexpr std::size_t kHasNul = ~std::size_t{0};
std::size_t CopyDroppingCarriageReturnsUnlessNul(char* to, const char* from, std::size_t size);

// Copies the bytes from data on to to, each LF made CR LF, with no store at
// last or past it; returns where the output ends, and data moves past what
// was taken. The output may be written past its end, short of last. It
// takes whole bytes, so a CR LF is never left half done. It stops short of
// end only where fewer than kCrLfsInputLeft bytes of the input or
// kCrLfsOutputLeft bytes of free space are left, and with less free space than that it takes
// nothing: the caller takes those bytes one by one.
inline constexpr std::ptrdiff_t kCrLfsInputLeft = 8;
inline constexpr std::ptrdiff_t kCrLfsOutputLeft = 40;
char* CopyWithCrLfs(char* to, const char* last, const char*& data, const char* end);

// The collector's two searches, inline: it calls them once a refill and,
// under /c and /i, once an empty line, and a call would cost more than
// most of their words.

// The offset of the first empty line among the LF-ended lines in
// data[0..size), size > 0: an LF at the start, or right after another;
// size when none is.
inline std::size_t FirstEmptyLine(const char* data, std::size_t size) {
  if (data[0] == '\n') return 0;
  std::size_t at = 0;
  std::uint64_t before = 0;  // the mark of an LF that ended the word before
  for (; size - at >= 8; at += 8) {
    std::uint64_t lfs = BytesEqual(LoadWord(data + at), '\n');
    if (std::uint64_t empty = lfs & (lfs << 8 | before)) return at + FirstMarked(empty);
    before = lfs >> 56;
  }
  for (; at != size; ++at)
    if (data[at] == '\n' && data[at - 1] == '\n') return at;
  return size;
}

// Where the line after the last LF in [from, end) begins; from when there is no LF.
inline char* AfterLastLf(char* from, char* end) {
  while (end - from >= 8) {
    std::uint64_t lfs = BytesEqual(LoadWord(end - 8), '\n');
    if (lfs != 0) return end - 8 + LastMarked(lfs) + 1;
    end -= 8;
  }
  while (end != from && end[-1] != '\n') --end;
  return end;
}

namespace plain {

inline std::size_t RemoveCarriageReturns(char* data, std::size_t size) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] != '\r') data[kept++] = data[i];
  return kept;
}

inline std::size_t CopyDroppingCarriageReturns(char* to, const char* from, std::size_t size) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < size; ++i)
    if (from[i] != '\r') to[copied++] = from[i];
  return copied;
}

inline std::size_t CopyDroppingCarriageReturnsUnlessNul(char* to, const char* from,
                                                        std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (from[i] == '\0') return kHasNul;
  return CopyDroppingCarriageReturns(to, from, size);
}

// Stops at the first byte whose output does not fit before last.
inline char* CopyWithCrLfs(char* to, const char* last, const char*& data, const char* end) {
  for (; data != end; ++data) {
    bool lf = *data == '\n';
    if (last - to < (lf ? 2 : 1)) break;
    if (lf) *to++ = '\r';
    *to++ = *data;
  }
  return to;
}

inline std::size_t FirstEmptyLine(const char* data, std::size_t size) {
  for (std::size_t at = 0; at < size; ++at)
    if (data[at] == '\n' && (at == 0 || data[at - 1] == '\n')) return at;
  return size;
}

inline char* AfterLastLf(char* from, char* end) {
  for (char* at = end; at != from; --at)
    if (at[-1] == '\n') return at;
  return from;
}

}  // namespace plain
}  // namespace cliptee
