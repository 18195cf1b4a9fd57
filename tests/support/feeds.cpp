// The feeds: one byte string cut into a source's reads by a seed.
#include "feeds.h"

#include <algorithm>
#include <string>

#include "app/text_input.h"

namespace cliptee::test {

SourceKind KindOf(Feed feed) {
  switch (feed) {
    case Feed::File:
    case Feed::ShortFile:
      return SourceKind::File;
    case Feed::Pipe:
      return SourceKind::Pipe;
    default:
      return SourceKind::Stream;
  }
}

Feed ReferenceOf(Feed feed) {
  switch (feed) {
    case Feed::File:
    case Feed::ShortFile:
      return Feed::Whole;
    // A read of a pipe stops where what it holds ends, whatever was asked.
    case Feed::Pipe:
      return Feed::Refills;
    default:
      return feed;
  }
}

std::size_t Cutter::Next() {
  // splitmix64
  state_ += 0x9E3779B97F4A7C15u;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  std::uint64_t pick = z & 15;
  std::uint64_t r = z >> 8;
  if (pick == 0) return 513 + static_cast<std::size_t>(r % 1536);
  if (pick <= 5) return 1 + static_cast<std::size_t>(r % 8);
  return 1 + static_cast<std::size_t>(r % 512);
}

Source FedSource(const std::uint8_t* bytes, std::size_t size, Feed feed, std::uint64_t seed,
                 bool mayWait) {
  Source s;
  s.kind = KindOf(feed);
  s.mayWait = mayWait;
  s.overstates = feed == Feed::Cut;
  s.shortReads = feed == Feed::ShortFile;
  const char* all = reinterpret_cast<const char*>(bytes);
  if (feed == Feed::Whole || feed == Feed::File) {
    if (size > 0) s.reads.emplace_back(all, size);
    return s;
  }
  Cutter cutter(seed);
  for (std::size_t at = 0; at < size;) {
    std::size_t cutting = cutter.Next();
    // A short read of a file stops at the end of a refill.
    if (feed == Feed::ShortFile) cutting = TextInput::kRefillSize * (1 + cutting % 128);
    std::size_t n = std::min(cutting, size - at);
    s.reads.emplace_back(all + at, n);
    at += n;
  }
  return s;
}

}  // namespace cliptee::test
