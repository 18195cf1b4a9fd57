// Text-mode input: every CR removed, the first Ctrl-Z ends the input.
#include "app/text_input.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "app/byte_words.h"

namespace cliptee {

std::size_t RemoveCarriageReturns(char* data, std::size_t size) {
  char* cr = static_cast<char*>(std::memchr(data, '\r', size));
  if (cr == nullptr) return size;
  char* out = cr;
  for (const char* in = cr + 1; in < data + size; ++in)
    if (*in != '\r') *out++ = *in;
  return static_cast<std::size_t>(out - data);
}

namespace {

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
// A chunk takes 16 bytes and its loads reach 32 from where it starts; a run
// of four takes 64 and reaches 80.
constexpr std::ptrdiff_t kChunkIn = 16;
constexpr std::ptrdiff_t kChunkRead = 2 * kChunkIn;
constexpr std::ptrdiff_t kRunIn = 4 * kChunkIn;
constexpr std::ptrdiff_t kRunRead = kRunIn + kChunkIn;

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

bool TextInput::Read() {
  if (kind_ == SourceKind::Stream) return ReadRefill();
  for (;;) {
    if (next_ != end_) {
      std::size_t left = static_cast<std::size_t>(end_ - next_);
      data_ = next_;
      size_ = left < kRefillSize ? left : kRefillSize;
      next_ += size_;
      return true;
    }
    if (ended_) break;
    ReadBlock();
  }
  size_ = 0;
  return false;
}

bool TextInput::ReadRefill() {
  data_ = block_;
  while (!ended_) {
    if (flushFirst_ != nullptr) {
      BeforeWait();
    } else {
      AnswerRequests();
    }
    ReadResult r = os_.Read(handle_, block_, kRefillSize);
    if (r.status != ReadStatus::Data || r.count == 0) {
      EndAt(r);
      break;
    }
    std::size_t n = r.count > kRefillSize ? kRefillSize : r.count;
    if (textMode_) {
      if (const void* z = std::memchr(block_, 0x1A, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - block_);
        ended_ = true;
      }
    }
    if (n > 0) {
      size_ = n;
      return true;
    }
  }
  size_ = 0;
  return false;
}

// What a pipe holds now; when that is nothing, the echo goes out first and
// then the wait.
ReadResult TextInput::PeekPipe() {
  AnswerRequests();
  ReadResult r = os_.Peek(handle_, block_, kBlockSize, false);
  if (r.status != ReadStatus::Later) return r;
  BeforeWait();
  return os_.Peek(handle_, block_, kBlockSize, true);
}

// Between reads that do not wait, pastes asked for meanwhile get their answer.
void TextInput::AnswerRequests() {
  if (keeper_ != nullptr) keeper_->AnswerRequests();
}

// The hold goes elsewhere first: the flush itself may wait for its reader.
void TextInput::BeforeWait() {
  if (keeper_ != nullptr) keeper_->HandOnBeforeWait();
  if (flushFirst_ != nullptr) flushFirst_->Flush();
}

// A read error ends the input as the source's end does; what came before
// it stays.
void TextInput::EndAt(const ReadResult& r) {
  ended_ = true;
  if (r.status != ReadStatus::Error) return;
  failed_ = true;
  error_ = r.error;
}

// Takes from a pipe, into the block, what its refills use of the shown
// bytes: up to the end of the 512-byte piece that holds the first Ctrl-Z,
// or all of them. Returns how many it took.
std::size_t TextInput::TakeFromPipe(std::size_t shown) {
  std::size_t wanted = shown;
  if (textMode_) {
    if (const void* z = std::memchr(block_, 0x1A, shown)) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(z) - block_);
      wanted = std::min((at / kRefillSize + 1) * kRefillSize, shown);
    }
  }
  // What the look showed is only what the pipe held then: another reader
  // may have taken some of it since. What is taken now is what counts.
  ReadResult r = os_.Take(handle_, block_, wanted);
  if (r.status == ReadStatus::Data) return r.count > wanted ? wanted : r.count;
  if (r.status != ReadStatus::Later) EndAt(r);
  return 0;
}

// The block's refills are its 512-byte pieces from its start: a file's
// reads of 512 bytes would have cut it there, and a pipe's, of what it
// held. After a Ctrl-Z the input is left at the end of the piece that held
// it: a pipe gives up only that much, a file takes the rest back.
void TextInput::ReadBlock() {
  if (kind_ == SourceKind::File) AnswerRequests();
  ReadResult r = kind_ == SourceKind::File ? os_.Read(handle_, block_, kBlockSize) : PeekPipe();
  next_ = end_ = block_;
  if (r.status != ReadStatus::Data || r.count == 0) {
    EndAt(r);
    return;
  }
  std::size_t n = r.count > kBlockSize ? kBlockSize : r.count;
  if (kind_ == SourceKind::Pipe) {
    n = TakeFromPipe(n);
    if (n == 0) return;
  }
  std::size_t used = n;
  if (textMode_) {
    if (const void* z = std::memchr(block_, 0x1A, n)) {
      used = static_cast<std::size_t>(static_cast<const char*>(z) - block_);
      ended_ = true;
      std::size_t pieceEnd = (used / kRefillSize + 1) * kRefillSize;
      if (kind_ == SourceKind::File && pieceEnd < n) os_.Unread(handle_, n - pieceEnd);
    }
  }
  end_ = block_ + used;
}

void TextInput::DropCarriageReturns() {
  if (textMode_) size_ = RemoveCarriageReturns(data_, size_);
}

}  // namespace cliptee
