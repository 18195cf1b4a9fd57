// The input path's fuzz case: how the input chooses options, feed and cuttings, and
// what the rules say the text and the echo must be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/os.h"
#include "fake_os.h"
#include "feeds.h"

namespace cliptee::fuzz {

using test::Feed;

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

// Sets os up for a run of the case: stdin holds bytes[0..size), handed out
// as feed says in the cuttings of seed, its modes and the platform's as the
// case says, and the echo out before each wait as the model says; the
// blocks it hands out are those earlier runs freed. The model must outlive os.
void SetUp(test::FakeOs& os, const InputCase& c, const std::uint8_t* bytes, std::size_t size,
           Feed feed, std::uint64_t seed, const Model& model);

// How many blocks of a text's size were asked of os: one a run.
std::size_t TextBlocksAskedFor(const test::FakeOs& os);

// Shows a byte string with its control bytes escaped, for failure reports.
std::string Escape(const std::string& s, std::size_t limit = 200);
// The fake's events on one line, for failure reports.
std::string Joined(const std::vector<std::string>& events);

}  // namespace cliptee::fuzz
