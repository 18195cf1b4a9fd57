// Output buffering for the echo: full buffers between flushes, whatever the pieces were.
#include "app/text_output.h"

#include <algorithm>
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

void TextOutput::Write(const char* data, std::size_t size) {
  if (!failed_ && !os_.Write(handle_, data, size)) failed_ = true;
}

}  // namespace cliptee
