// Output buffering for the echo: full buffers between flushes, whatever the pieces were.
#include "app/text_output.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "app/byte_words.h"

namespace cliptee {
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
// A chunk takes 16 bytes and gives at most 32; its loads reach 32 bytes from
// where it starts, its stores 48. A run of four chunks has one test for the
// four, as most lines are longer than a chunk.
constexpr std::ptrdiff_t kChunkIn = 16;
constexpr std::ptrdiff_t kChunkOut = 32;
constexpr std::ptrdiff_t kChunkRead = 32;
constexpr std::ptrdiff_t kChunkReach = 48;
constexpr std::ptrdiff_t kRunIn = 4 * kChunkIn;
constexpr std::ptrdiff_t kRunOut = 4 * kChunkOut;
constexpr std::ptrdiff_t kRunRead = 3 * kChunkIn + kChunkRead;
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
// output's end, in the kTailReach bytes of room that the buffer must have.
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

// The most a word's stores reach past where the word starts.
constexpr std::ptrdiff_t kWordReach = 24;

// The LF-ended bytes from data on, each LF made CR LF, a word at a time while
// data has a word left and the buffer from to on has room for its stores.
// Returns where the output ends; data moves past what was taken.
char* WordsWithCrLf(char* to, const char* last, const char*& data, const char* end) {
  for (;;) {
    // As many words as there are and as surely fit: each at most 16 bytes
    // out, and the stores of the last reaching kWordReach past its start.
    std::ptrdiff_t words = std::min((end - data) / 8, (last - to - kWordReach) / 16);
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

// The buffer is written only once it is full and more bytes come, or at a
// Flush: so the writes depend on the bytes and the flushes alone, not on how
// the bytes were handed in, and a regular file's echo goes out in full blocks.
void TextOutput::PutLong(const char* data, std::size_t size) {
  std::size_t fit = kSize - used_;
  std::memcpy(buffer_ + used_, data, fit);
  data += fit;
  size -= fit;
  FlushFull();
  // Whole blocks go straight from data: the same writes, without the copy.
  while (size > kSize) {
    Write(data, kSize);
    data += kSize;
    size -= kSize;
  }
  std::memcpy(buffer_, data, size);
  used_ = size;
}

void TextOutput::Lines(const char* data, std::size_t size) {
  if (!textMode_) {
    Put(data, size);
    return;
  }
  const char* end = data + size;
  // Kept in locals: a member would be read again after every byte stored.
  char* to = buffer_ + used_;
  char* last = buffer_ + kSize;
  while (data != end) {
#if defined(__SSE2__)
    to = ChunksWithCrLf(to, last, data, end);
    if (end - data < kChunkRead && last - to >= kTailReach) {
      to = TailWithCrLf(to, data, end);
      break;
    }
#endif
    to = WordsWithCrLf(to, last, data, end);
    if (data == end) break;
    // The input's last bytes, or the buffer's, one by one: a CR LF may span two writes.
    if (to == last) to = FlushFull();
    char c = *data++;
    if (c == '\n') {
      *to++ = '\r';
      if (to == last) to = FlushFull();
    }
    *to++ = c;
  }
  used_ = static_cast<std::size_t>(to - buffer_);
}

void TextOutput::Flush() {
  if (used_ == 0) return;
  Write(buffer_, used_);
  used_ = 0;
}

char* TextOutput::FlushFull() {
  used_ = kSize;
  Flush();
  return buffer_;
}

// While the clipboard may be held here, nothing waits with it: what goes
// at once goes, and before the rest waits the hold is handed on. A signal
// that cut a write short may be a stop held back for the hold (SIGTTOU at
// a background write to the terminal): it is carried out there.
void TextOutput::Write(const char* data, std::size_t size) {
  if (failed_) return;
  while (keeper_ != nullptr) {
    WriteNowResult r = os_.WriteNow(handle_, data, size);
    data += r.written;
    size -= r.written;
    switch (r.status) {
      case WriteNowStatus::Done:
        return;
      case WriteNowStatus::Failed:
        failed_ = true;
        return;
      case WriteNowStatus::Interrupted:
        keeper_->AnswerRequests();
        continue;
      case WriteNowStatus::WouldWait:
        keeper_->HandOnBeforeWait();
        break;
    }
    break;
  }
  if (!os_.Write(handle_, data, size)) failed_ = true;
}

}  // namespace cliptee
