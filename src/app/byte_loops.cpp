// The byte loops of the input and the echo: CRs dropped, and LFs made CR LF.
#include "app/byte_loops.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/byte_words.h"

namespace cliptee {
namespace {

#if defined(__SSE2__)
// A chunk takes 16 bytes; for each mark in it, the loops load again the 16
// bytes after the mark, so a chunk's loads reach 32 bytes from where it
// starts. A run of four chunks takes 64 and its loads reach 80.
constexpr std::ptrdiff_t kChunkIn = 16;
constexpr std::ptrdiff_t kChunkRead = 2 * kChunkIn;
constexpr std::ptrdiff_t kRunIn = 4 * kChunkIn;
constexpr std::ptrdiff_t kRunRead = 3 * kChunkIn + kChunkRead;
#endif

// ---- CRs out of the input ----

// Bytes between two CRs under which going through them in chunks or words is
// quicker than a search.
constexpr std::size_t kCloseCarriageReturns = 64;

// A word with two CRs or more: each taken out moves the bytes above it down
// by one. Returns where the output ends.
char* WordWithoutCarriageReturns(char* to, std::uint64_t word, std::uint64_t crs) {
  unsigned gone = 0;
  for (; crs != 0; crs &= crs - 1, ++gone) {
    unsigned at = FirstMarked(crs) - gone;
    std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    word = (word & below) | ((word >> 8) & ~below);
  }
  StoreWord(to, word);
  return to + 8 - gone;
}

#if defined(__SSE2__)
inline std::uint64_t CarriageReturnsIn(__m128i chunk) { return ChunkBytesEqual(chunk, '\r'); }

// A chunk, stored at to: over each CR go the 16 bytes after it, loaded
// again, which reach at least to the next CR. Returns where the output ends.
inline char* ChunkWithoutCarriageReturns(char* to, const char* from, __m128i chunk,
                                         std::uint64_t crs) {
  StoreChunk(to, chunk);
  std::size_t gone = 0;
  for (; crs != 0; crs &= crs - 1, ++gone) {
    std::size_t at = static_cast<unsigned>(std::countr_zero(crs));
    StoreChunk(to + at - gone, LoadChunk(from + at + 1));
  }
  return to + kChunkIn - gone;
}

// A run of four chunks with CRs among them, each stored without its CRs.
inline char* RunWithoutCarriageReturns(char* to, const char* from, __m128i a, __m128i b,
                                       __m128i c, __m128i d, __m128i crsA, __m128i crsB,
                                       __m128i crsC, __m128i crsD) {
  to = ChunkWithoutCarriageReturns(to, from, a, ChunkMarks(crsA));
  to = ChunkWithoutCarriageReturns(to, from + 16, b, ChunkMarks(crsB));
  to = ChunkWithoutCarriageReturns(to, from + 32, c, ChunkMarks(crsC));
  return ChunkWithoutCarriageReturns(to, from + 48, d, ChunkMarks(crsD));
}

// The bytes from from on without their CRs, 64 at a time and then 16, while
// the loads stay in the input; the 64 with one test, as CRs are often far
// apart. The stores stay in to[0..size) too: the output never gets ahead of
// the input, and they reach no further than the loads. Returns where the
// output ends; from moves past what was taken.
char* ChunksWithoutCarriageReturns(char* to, const char*& from, const char* end) {
  __m128i cr = _mm_set1_epi8('\r');
  for (; end - from >= kRunRead; from += kRunIn) {
    __m128i a = LoadChunk(from), b = LoadChunk(from + 16);
    __m128i c = LoadChunk(from + 32), d = LoadChunk(from + 48);
    __m128i crsA = _mm_cmpeq_epi8(a, cr), crsB = _mm_cmpeq_epi8(b, cr);
    __m128i crsC = _mm_cmpeq_epi8(c, cr), crsD = _mm_cmpeq_epi8(d, cr);
    if (ChunkMarks(_mm_or_si128(_mm_or_si128(crsA, crsB), _mm_or_si128(crsC, crsD))) == 0) {
      StoreRun(to, a, b, c, d);
      to += kRunIn;
      continue;
    }
    to = RunWithoutCarriageReturns(to, from, a, b, c, d, crsA, crsB, crsC, crsD);
  }
  for (; end - from >= kChunkRead; from += kChunkIn) {
    __m128i chunk = LoadChunk(from);
    to = ChunkWithoutCarriageReturns(to, from, chunk, CarriageReturnsIn(chunk));
  }
  return to;
}
#endif

}  // namespace

std::size_t RemoveCarriageReturns(char* data, std::size_t size) {
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr == nullptr) return size;
  char* out = cr;
  for (const char* in = cr + 1; in < data + size; ++in)
    if (*in != '\r') *out++ = *in;
  return static_cast<std::size_t>(out - data);
}

std::size_t CopyDroppingCarriageReturnsUnlessNul(char* to, const char* from, std::size_t size) {
  const char* end = from + size;
  char* start = to;
#if defined(__SSE2__)
  // One pass for both marks, 64 bytes with one test: most refills hold
  // neither, and two searches and a copy cost more than this one. A run
  // with neither loads no further than its 64 bytes, so that a refill of
  // 512 goes in eight; one with CRs reloads past them.
  __m128i cr = _mm_set1_epi8('\r');
  __m128i nul = _mm_setzero_si128();
  for (; end - from >= kRunIn; from += kRunIn) {
    __m128i a = LoadChunk(from), b = LoadChunk(from + 16);
    __m128i c = LoadChunk(from + 32), d = LoadChunk(from + 48);
    __m128i crsA = _mm_cmpeq_epi8(a, cr), crsB = _mm_cmpeq_epi8(b, cr);
    __m128i crsC = _mm_cmpeq_epi8(c, cr), crsD = _mm_cmpeq_epi8(d, cr);
    __m128i nuls = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, nul), _mm_cmpeq_epi8(b, nul)),
                                _mm_or_si128(_mm_cmpeq_epi8(c, nul), _mm_cmpeq_epi8(d, nul)));
    __m128i crs = _mm_or_si128(_mm_or_si128(crsA, crsB), _mm_or_si128(crsC, crsD));
    if (ChunkMarks(_mm_or_si128(crs, nuls)) == 0) {
      StoreRun(to, a, b, c, d);
      to += kRunIn;
      continue;
    }
    if (ChunkMarks(nuls) != 0) return kHasNul;
    if (end - from < kRunRead) break;
    to = RunWithoutCarriageReturns(to, from, a, b, c, d, crsA, crsB, crsC, crsD);
  }
#endif
  std::size_t left = static_cast<std::size_t>(end - from);
  if (std::memchr(from, '\0', left) != nullptr) return kHasNul;
  return static_cast<std::size_t>(to - start) + CopyDroppingCarriageReturns(to, from, left);
}

std::size_t CopyDroppingCarriageReturns(char* to, const char* from, std::size_t size) {
  const char* end = from + size;
  char* start = to;
  // Where CRs are few, the bytes between them go as they are; where they
  // come close together, as in CR LF lines, 64 or 16 bytes at a time from
  // there on with SSE2, else word by word, and the last ones byte by byte.
  for (;;) {
    std::size_t left = static_cast<std::size_t>(end - from);
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', left));
    if (cr == nullptr) {
      std::memcpy(to, from, left);
      return static_cast<std::size_t>(to + left - start);
    }
    std::size_t run = static_cast<std::size_t>(cr - from);
    std::memcpy(to, from, run);
    to += run;
    from = cr + 1;
    if (run < kCloseCarriageReturns) break;
  }
#if defined(__SSE2__)
  to = ChunksWithoutCarriageReturns(to, from, end);
#endif
  for (std::ptrdiff_t words = (end - from) / 8; words > 0; --words) {
    std::uint64_t word = LoadWord(from);
    std::uint64_t crs = BytesEqual(word, '\r');
    from += 8;
    if ((crs & (crs - 1)) != 0) {
      to = WordWithoutCarriageReturns(to, word, crs);
      continue;
    }
    // At most one CR, the common case, without a branch on where it is: the
    // bytes above it move down one. below marks the bytes under the CR, and
    // all of them when there is none, so that nothing moves.
    std::uint64_t below = ((crs & (0 - crs)) >> 7) - 1;
    StoreWord(to, (word & below) | ((word >> 8) & ~below));
    to += 8 - (crs != 0);
  }
  while (from != end) {
    char c = *from++;
    *to = c;
    to += c != '\r';
  }
  return static_cast<std::size_t>(to - start);
}

// ---- LFs made CR LF for the echo ----

namespace {

// A word with two LFs or more, each made CR LF, stored from to on; the stores
// reach up to 23 bytes past to. Returns where the output ends.
char* WordWithCrLfs(char* to, std::uint64_t word, std::uint64_t lfs) {
  StoreWord(to, word);
  unsigned added = 0;
  for (; lfs != 0; lfs &= lfs - 1) {
    unsigned at = FirstMarked(lfs);
    to[at + added] = '\r';
    ++added;
    StoreWord(to + at + added, word >> (8 * at));
  }
  return to + 8 + added;
}

#if defined(__SSE2__)
// A chunk gives at most 32 bytes, and its stores reach 48 from where its
// output starts. A run of four chunks has one test for the four, as most
// lines are longer than a chunk.
constexpr std::ptrdiff_t kChunkOut = 2 * kChunkIn;
constexpr std::ptrdiff_t kChunkReach = 48;
constexpr std::ptrdiff_t kRunOut = 4 * kChunkOut;
constexpr std::ptrdiff_t kRunReach = 3 * kChunkOut + kChunkReach;

// The chunk from data, stored at to as it is; then for each LF a CR LF in
// its place, and behind that the 16 bytes after the LF, loaded again, which
// reach at least to the next LF. Returns where the output ends.
inline char* ChunkWithCrLfs(char* to, const char* data, __m128i chunk, std::uint64_t lfs) {
  StoreChunk(to, chunk);
  std::size_t added = 0;
  for (; lfs != 0; lfs &= lfs - 1, ++added) {
    std::size_t at = static_cast<unsigned>(std::countr_zero(lfs));
    std::memcpy(to + at + added, "\r\n", 2);
    StoreChunk(to + at + added + 2, LoadChunk(data + at + 1));
  }
  return to + kChunkIn + added;
}

inline char* RunWithCrLfs(char* to, const char* data) {
  __m128i a = LoadChunk(data), b = LoadChunk(data + 16);
  __m128i c = LoadChunk(data + 32), d = LoadChunk(data + 48);
  __m128i lf = _mm_set1_epi8('\n');
  __m128i lfsA = _mm_cmpeq_epi8(a, lf), lfsB = _mm_cmpeq_epi8(b, lf);
  __m128i lfsC = _mm_cmpeq_epi8(c, lf), lfsD = _mm_cmpeq_epi8(d, lf);
  if (ChunkMarks(_mm_or_si128(_mm_or_si128(lfsA, lfsB), _mm_or_si128(lfsC, lfsD))) == 0) {
    StoreRun(to, a, b, c, d);
    return to + kRunIn;
  }
  to = ChunkWithCrLfs(to, data, a, ChunkMarks(lfsA));
  to = ChunkWithCrLfs(to, data + 16, b, ChunkMarks(lfsB));
  to = ChunkWithCrLfs(to, data + 32, c, ChunkMarks(lfsC));
  return ChunkWithCrLfs(to, data + 48, d, ChunkMarks(lfsD));
}

// As WordsWithCrLf below, in runs and then in chunks. The runs are counted
// again after each batch: most give far less than kRunOut, so more fit.
char* ChunksWithCrLf(char* to, const char* last, const char*& data, const char* end) {
  for (;;) {
    std::ptrdiff_t runs = std::min((end - data - (kRunRead - kRunIn)) / kRunIn,
                                   (last - to - (kRunReach - kRunOut)) / kRunOut);
    if (runs <= 0) break;
    for (; runs > 0; --runs, data += kRunIn) to = RunWithCrLfs(to, data);
  }
  std::ptrdiff_t chunks = std::min((end - data - (kChunkRead - kChunkIn)) / kChunkIn,
                                   (last - to - (kChunkReach - kChunkOut)) / kChunkOut);
  for (; chunks > 0; --chunks, data += kChunkIn) {
    __m128i chunk = LoadChunk(data);
    to = ChunkWithCrLfs(to, data, chunk, ChunkBytesEqual(chunk, '\n'));
  }
  return to;
}

// The input's last bytes, fewer than kChunkRead, go as two chunks of a copy
// padded with NULs: those stand for no LF, and what they give lands past the
// output's end, in the kTailReach bytes of free space that the buffer must have.
constexpr std::ptrdiff_t kTailReach = kChunkOut + kChunkReach;

char* TailWithCrLf(char* to, const char* data, const char* end) {
  char copy[kChunkIn + kChunkRead] = {};
  std::ptrdiff_t size = end - data;
  std::memcpy(copy, data, static_cast<std::size_t>(size));
  const char* from = copy;
  to = ChunksWithCrLf(to, to + kTailReach, from, copy + sizeof copy);
  // Less what the NULs gave, a byte each.
  return to - (from - copy - size);
}
#endif

// The most a word's stores reach past where the word starts, and the most
// it gives: with less free space than the two, no word is taken.
constexpr std::ptrdiff_t kWordReach = 24;
constexpr std::ptrdiff_t kWordOut = 16;
static_assert(kWordReach + kWordOut == kCrLfsOutputLeft);
static_assert(kCrLfsInputLeft == sizeof(std::uint64_t));

// The LF-ended bytes from data on, each LF made CR LF, a word at a time while
// data has a word left and the buffer from to on has free space for its stores.
// Returns where the output ends; data moves past what was taken.
char* WordsWithCrLf(char* to, const char* last, const char*& data, const char* end) {
  for (;;) {
    // As many words as there are and as surely fit: each at most kWordOut
    // bytes out, and the stores of the last reaching kWordReach past its start.
    std::ptrdiff_t words = std::min((end - data) / 8, (last - to - kWordReach) / kWordOut);
    if (words <= 0) return to;
    for (; words > 0; --words) {
      std::uint64_t word = LoadWord(data);
      std::uint64_t lfs = BytesEqual(word, '\n');
      data += 8;
      if ((lfs & (lfs - 1)) != 0) {
        to = WordWithCrLfs(to, word, lfs);
        continue;
      }
      // At most one LF, without a branch on where it is: a CR before it and
      // the rest behind; with none, at is 8 and what lands past the word is
      // overwritten by the next.
      unsigned at = FirstMarked(lfs | std::uint64_t{1} << 63) + (lfs == 0);
      StoreWord(to, word);
      to[at] = '\r';
      StoreWord(to + at + 1, (word >> (4 * at)) >> (4 * at));
      to += 8 + (lfs != 0);
    }
  }
}

}  // namespace

char* CopyWithCrLfs(char* to, const char* last, const char*& data, const char* end) {
#if defined(__SSE2__)
  to = ChunksWithCrLf(to, last, data, end);
  if (end - data < kChunkRead && last - to >= kTailReach) {
    to = TailWithCrLf(to, data, end);
    data = end;
    return to;
  }
#endif
  return WordsWithCrLf(to, last, data, end);
}

}  // namespace cliptee
