// The input path's fuzz case: how the input chooses options, feed and cuttings, and
// what the rules say the text and the echo must be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/os.h"

namespace cliptee::fuzz {

// How stdin hands out its bytes; the cuttings are the cutter's sizes.
enum class Feed : std::uint8_t {
  Cut,      // a Stream, each read a cutting long, at times more than was asked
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

// Decoded from the first bytes of the fuzz input; the rest is what stdin holds.
struct InputCase {
  RunOptions options;             // what the arguments must come to
  std::vector<const char*> args;  // the command line, program name first
  bool textIn = true;             // stdin in text mode
  bool textOut = true;            // stdout in text mode
  bool mayWait = false;           // stdin is a pipe or console, not a file
  bool slashStartsPaths = false;
  Feed feed = Feed::Cut;
  std::uint64_t seed = 0;  // for the cuttings into reads
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

// Takes the flag byte and four seed bytes off the front of data (missing
// ones count as zero); moves data and size past them. The seed's top two
// bits also choose the feed.
InputCase DecodeCase(const std::uint8_t*& data, std::size_t& size);

// What the input must come to, written as plainly as the rules say it.
struct Model {
  std::vector<std::string> pieces;  // what each line adds to the text, in order
  std::string text;                 // all pieces
  std::string echo;                 // each line read, with its line end
  // echoEnds[k]: the echo's size once k lines are through; one entry more
  // than there are lines.
  std::vector<std::size_t> echoEnds;
  std::size_t lineEndSize = 2;
};

Model Expect(const InputCase& c);

// Read sizes from a seed: mostly up to one refill, some tiny, some larger
// than a refill (a read that reports more than it was asked for). Never zero.
class Cutter {
 public:
  explicit Cutter(std::uint64_t seed) : state_(seed) {}
  std::size_t Next();

 private:
  std::uint64_t state_;
};

// Shows a byte string with its control bytes escaped, for failure reports.
std::string Escape(const std::string& s, std::size_t limit = 200);

}  // namespace cliptee::fuzz
