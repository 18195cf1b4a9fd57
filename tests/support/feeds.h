// Ways to hand one byte string to a fake source, cut into reads by a seed: how the
// fuzz targets feed their input to the tool, as a stream, a file or a pipe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/os.h"
#include "fake_source.h"

namespace cliptee::test {

// How the source hands out its bytes; the cuttings are a Cutter's sizes.
enum class Feed : std::uint8_t {
  Cut,      // a Stream, each read at most a cutting, at times saying it gave more
  Refills,  // a Stream, each read what it asks but never across a cutting
  Whole,    // a Stream, each read what it asks
  File,     // a File, each read what it asks
  // A File whose reads stop at multiples of 512 that the cutter picks: the
  // fuzzer's inputs are no longer than one block, and this way they still
  // span several.
  ShortFile,
  Pipe,  // a Pipe that holds one cutting at a time
};

SourceKind KindOf(Feed feed);
// The Stream whose reads of 512 bytes a reader of feed's kind stands in for:
// its refills are what that reader must hand out, and where they leave the
// input is where it must leave it. feed itself for a Stream, read as it comes.
Feed ReferenceOf(Feed feed);

// Read sizes from a seed: mostly up to one refill, some tiny, some larger
// than a refill (a read that says it gave more than it was asked for). Never zero.
class Cutter {
 public:
  explicit Cutter(std::uint64_t seed) : state_(seed) {}
  std::size_t Next();

 private:
  std::uint64_t state_;
};

// The source that hands out bytes[0..size) as feed says, in the cuttings of
// a Cutter from seed; whether its reads may wait, as mayWait says.
Source FedSource(const std::uint8_t* bytes, std::size_t size, Feed feed, std::uint64_t seed,
                 bool mayWait);

}  // namespace cliptee::test
