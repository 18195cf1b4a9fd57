// Files and pipes read ahead in blocks: the same refills, text, echo and
// leftover input as reads of 512 bytes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/line_collector.h"
#include "app/text_input.h"
#include "fake_clipboard.h"
#include "named_rows.h"
#include "runner.h"

namespace cliptee::test {
namespace {

using namespace std::string_literals;

// Lines of digits, so that a wrong cut shows as a wrong offset.
std::string Numbered(std::size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += std::to_string(100000 + i) + "\r\n";
  s.resize(size);
  return s;
}

std::vector<std::string> Pieces(const std::string& all, std::size_t size) {
  std::vector<std::string> cut;
  for (std::size_t at = 0; at < all.size(); at += size) cut.push_back(all.substr(at, size));
  return cut;
}

struct Seen {
  RunResult result;
  std::string rest;  // what a reader after cliptee finds
  std::vector<std::string> events;
};

Seen RunOn(Source source, std::vector<std::string> args = {}) {
  FakeOs os;
  os.stdinSource = std::move(source);
  Seen seen;
  seen.result = RunTool(os, std::move(args));
  seen.rest = os.stdinSource.Rest();
  seen.events = os.events;
  return seen;
}

Source Of(SourceKind kind, std::vector<std::string> reads, bool mayWait) {
  Source s = Reads(std::move(reads), mayWait);
  s.kind = kind;
  return s;
}

void ExpectSame(const Seen& got, const Seen& reference, const std::string& at) {
  EXPECT_EQ(got.result.status, 0) << at;
  EXPECT_TRUE(got.result.text == reference.result.text) << at << ": text";
  EXPECT_TRUE(got.result.out == reference.result.out) << at << ": echo";
  EXPECT_EQ(got.result.err, reference.result.err) << at;
  EXPECT_EQ(got.rest.size(), reference.rest.size()) << at << ": bytes left";
  EXPECT_TRUE(got.rest == reference.rest) << at << ": bytes left";
}

// Where a Ctrl-Z stands, and how the bytes come: what a second reader finds
// afterwards is the rest after the 512-byte refill that held the Ctrl-Z.
struct CtrlZRow {
  std::size_t at;     // the Ctrl-Z's offset
  std::size_t after;  // bytes behind it
};

void PrintTo(const CtrlZRow& row, std::ostream* os) { *os << "Ctrl-Z at " << row.at; }

constexpr std::size_t kRefill = TextInput::kRefillSize, kBlock = TextInput::kBlockSize;

const CtrlZRow kCtrlZRows[] = {
    {.at = 0, .after = 2000},           {.at = 100, .after = 2000},
    {.at = kRefill - 1, .after = 2000}, {.at = kRefill, .after = 2000},
    {.at = 700, .after = 2000},         {.at = 5000, .after = 2000},
    {.at = 30001, .after = 40000},      {.at = kBlock - 1, .after = 3000},
    {.at = kBlock, .after = 3000},      {.at = 70000, .after = 100},
    {.at = 1023, .after = 0},           {.at = 1500, .after = 10},
};

class ReadAheadCtrlZ : public ::testing::TestWithParam<CtrlZRow> {};

TEST_P(ReadAheadCtrlZ, LeavesTheInputAtTheEndOfItsRefill) {
  const CtrlZRow& row = GetParam();
  std::string input = Numbered(row.at) + "\x1a" + Numbered(row.after);
  std::size_t left = std::min(input.size(), (row.at / kRefill + 1) * kRefill);
  std::string rest = input.substr(left);
  // Filled before cliptee reads: all at once; and as a writer that wrote
  // in pieces that are no multiple of 512, each a wait apart.
  for (std::size_t piece : {input.size(), std::size_t{1000}, std::size_t{4096 + 7}}) {
    for (bool mayWait : {false, true}) {
      std::vector<std::string> reads = Pieces(input, piece);
      Seen reference = RunOn(Of(SourceKind::Stream, reads, mayWait));
      std::string at = "Ctrl-Z at " + std::to_string(row.at) + ", pieces of " +
                       std::to_string(piece) + (mayWait ? ", waiting" : "");
      if (piece == input.size()) {
        EXPECT_EQ(reference.rest, rest) << at << ": the reference";
      }
      ExpectSame(RunOn(Of(SourceKind::Pipe, reads, mayWait)), reference, "pipe, " + at);
      // A file holds all its bytes at once: its reads of 512 bytes are
      // cut from its start, however it was written.
      if (!mayWait) {
        Seen file = RunOn(Of(SourceKind::File, reads, false));
        EXPECT_TRUE(file.rest == rest) << "file, " << at;
        ExpectSame(file, RunOn(Of(SourceKind::Stream, Pieces(input, kRefill), false)),
                   "file, " + at);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadAheadCtrlZ, ::testing::ValuesIn(kCtrlZRows),
                         [](const auto& info) { return "at_" + std::to_string(info.param.at); });

struct LinesRow {
  const char* name;
  std::vector<std::string> reads;
};

void PrintTo(const LinesRow& row, std::ostream* os) { *os << row.name; }

const LinesRow kLinesRows[] = {
    {.name = "crlf lines", .reads = {"a\r\nb\r\n"}},
    {.name = "cr and lf in different reads", .reads = {"a\r", "\nb\r", "\n"}},
    {.name = "a nul, then a long line", .reads = {"ab\0cd\nx\n"s + std::string(600, 'y')}},
    {.name = "a line that fills the line buffer, then a longer one",
     .reads = {std::string(kLineBufferSize - 1, 'a') + "\n" + std::string(5000, 'b')}},
    {.name = "crs, empty lines, a ctrl-z", .reads = {"\r\r\r", "x\n\n\n", "\x1a" "never"}},
    {.name = "many lines", .reads = {Numbered(200000)}},
    {.name = "no bytes", .reads = {}},
};

class ReadAheadLines : public ::testing::TestWithParam<LinesRow> {};

// The table of the line rules holds however the input is read ahead.
TEST_P(ReadAheadLines, AreTheSameFromAFileAndAPipe) {
  const std::vector<std::string>& reads = GetParam().reads;
  for (const char* mode : {"/c", "/i", "/n"}) {
    Seen reference = RunOn(Of(SourceKind::Stream, reads, true), {mode});
    std::string at = mode;
    ExpectSame(RunOn(Of(SourceKind::Pipe, reads, true), {mode}), reference, "pipe " + at);
    ExpectSame(RunOn(Of(SourceKind::File, reads, false), {mode}), reference, "file " + at);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadAheadLines, ::testing::ValuesIn(kLinesRows), RowNames());

// A pipe's line that comes alone is echoed before cliptee waits for the
// next; what is there already goes on without a wait and without a write.
TEST(ReadAhead, PipeEchoIsOutBeforeEachWait) {
  Seen seen = RunOn(Of(SourceKind::Pipe, {"a\n", "b\n"}, /*mayWait=*/true));
  EXPECT_EQ(seen.events, HeldAround({"peek stdin", "splice 2", "peek stdin", "write out 3",
                                     "wait stdin", "splice 2", "peek stdin", "write out 3",
                                     "wait stdin", "write out 2"}));

  Seen ready = RunOn(Of(SourceKind::Pipe, {"a\n", "b\n"}, /*mayWait=*/false));
  EXPECT_EQ(ready.events, HeldAround({"peek stdin", "splice 2", "peek stdin", "splice 2",
                                      "peek stdin", "write out 8"}));
}

// Another reader of the same pipe reads some of the bytes cliptee peeked at
// before cliptee splices them: cliptee's text is made of what it spliced, and
// each byte went to one of the two.
struct OthersRow {
  const char* name;
  std::string input;
  std::vector<std::size_t> othersRead;  // before each of cliptee's splices
};

void PrintTo(const OthersRow& row, std::ostream* os) { *os << row.name; }

const OthersRow kOthersRows[] = {
    {.name = "a little each time", .input = Numbered(200000), .othersRead = {10, 700, 3, 1}},
    {.name = "all that was shown", .input = Numbered(3000), .othersRead = {3000}},
    {.name = "the piece with the Ctrl-Z",
     .input = Numbered(600) + "\x1a" + Numbered(2000),
     .othersRead = {1024}},
};

class ReadAheadAnotherReader : public ::testing::TestWithParam<OthersRow> {};

TEST_P(ReadAheadAnotherReader, OfThePipeTakesWhatClipteeDoesNot) {
  const OthersRow& row = GetParam();
  Source pipe = Of(SourceKind::Pipe, {row.input}, false);
  pipe.othersRead = row.othersRead;
  FakeOs os;
  os.stdinSource = pipe;
  RunResult got = RunTool(os, {"/n"});
  const Source& after = os.stdinSource;
  EXPECT_EQ(after.past.size() + after.others.size() + after.Rest().size(), row.input.size())
     ;
  // The same text as from a reader that was given only those bytes.
  Seen reference = RunOn(Of(SourceKind::Stream, {after.past}, false), {"/n"});
  EXPECT_EQ(got.status, 0);
  EXPECT_TRUE(got.text == reference.result.text);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadAheadAnotherReader, ::testing::ValuesIn(kOthersRows),
                         RowNames());

// A file's blocks are large: a megabyte in few reads, and nothing put back
// without a Ctrl-Z.
TEST(ReadAhead, FileIsReadInBlocks) {
  FakeOs os;
  os.stdinSource = Of(SourceKind::File, {Numbered(1 << 20)}, false);
  RunResult o = RunTool(os, {"/n"});
  EXPECT_EQ(o.status, 0);
  EXPECT_LE(os.readSizes.size(), 17u);
  for (const std::string& e : os.events) EXPECT_EQ(e.find("unread"), std::string::npos);
}

}  // namespace
}  // namespace cliptee::test
