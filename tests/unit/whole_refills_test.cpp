// Whole refills against line by line, and both against the rules: the same
// bytes, however they come, give the same text, cut, echo and calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/line_collector.h"
#include "app/error_output.h"
#include "app/text_buffer.h"
#include "app/text_input.h"
#include "app/text_output.h"
#include "common/message_table.h"
#include "model_case.h"
#include "message_text.h"
#include "named_rows.h"
#include "runner.h"

namespace cliptee::test {
namespace {

using namespace std::string_literals;

// Whole refills against line by line: the same bytes, cut the same way, must
// give the same text, cut, echo, and order of reads and writes.
struct WaysCase {
  const char* name;
  std::vector<std::string> reads;  // what each read delivers, in the row's own cutting
  std::size_t freeSpace = TextBuffer::kCapacity;  // the text's free space when the input starts
  BlankLineMode mode = BlankLineMode::Keep;
  bool noEcho = false;
  bool mayWait = true;
  bool binaryIn = false;
  bool binaryOut = false;
  bool readError = false;
  bool whole = true;  // some refill of the row's own cutting is taken whole
};

struct Collected {
  std::string added;  // what the input added to the text
  bool cut = false;
  bool endsWithNul = false;
  bool earlierKept = false;
  std::string out;
  std::vector<std::string> events;
  bool allReadsARefill = false;
  std::size_t readsAfterEnd = 0;
  std::size_t wholeRefills = 0;
};

constexpr std::size_t kEarlier = 16;  // bytes of text before the input that must stay

RunOptions OptionsOf(const WaysCase& c) {
  RunOptions options;
  options.noEcho = c.noEcho;
  options.blankLineMode = c.mode;
  return options;
}

// The row's bytes as the rules put them.
fuzz::Model ModelOf(const WaysCase& c, const std::vector<std::string>& reads) {
  std::string in;
  for (const std::string& r : reads) in += r;
  return fuzz::Expect(ModelCase(OptionsOf(c), in, !c.binaryIn, !c.binaryOut));
}

// One input through ReadLines, set up as the run sets it up; before each
// read that may wait, the echo of the lines read must be out.
Collected Collect(const WaysCase& c, const std::vector<std::string>& reads, Refills refills) {
  fuzz::Model model = ModelOf(c, reads);
  FakeOs os;
  os.stdinSource = Reads(reads, c.mayWait);
  os.stdinSource.error = c.readError;
  os.binaryStdin = c.binaryIn;
  os.binaryStdout = c.binaryOut;
  os.echoEnds = &model.echoEnds;
  os.lineEndSize = model.lineEndSize;
  OsBlock block = AllocateBlock(os, TextBuffer::kBlockSize);
  TextBuffer text;
  text.data = block.get();
  text.size = TextBuffer::kCapacity - c.freeSpace;
  std::size_t start = text.size;
  std::size_t earlier = std::min(start, kEarlier);
  std::memset(text.data + start - earlier, 'E', earlier);
  // What an earlier stage may have left past the text's end must not show.
  std::memset(text.data + start, 0xA5, std::min(c.freeSpace + 1, std::size_t{1} << 17));
  text.data[start] = '\0';
  RunOptions options = OptionsOf(c);

  Collected r;
  r.wholeRefills = CollectStandardInput(os, text, options, os.InTextMode(os.StdIn()),
                                        os.InTextMode(os.StdOut()), os.ReadMayWait(os.StdIn()),
                                        refills);
  r.added.assign(text.data + start, text.size - start);
  r.cut = text.cut;
  r.endsWithNul = text.data[text.size] == '\0';
  r.earlierKept = std::string(text.data + start - earlier, earlier) == std::string(earlier, 'E');
  r.out = os.out;
  r.events = os.events;
  r.allReadsARefill = std::all_of(os.readSizes.begin(), os.readSizes.end(),
                                  [](std::size_t n) { return n == TextInput::kRefillSize; });
  r.readsAfterEnd = os.readsAfterEnd;
  return r;
}

// The row's bytes in reads of size bytes each.
std::vector<std::string> Recut(const std::vector<std::string>& reads, std::size_t size) {
  std::string all;
  for (const std::string& r : reads) all += r;
  std::vector<std::string> cut;
  for (std::size_t at = 0; at < all.size(); at += size) cut.push_back(all.substr(at, size));
  return cut;
}

void ExpectSameBothWays(const WaysCase& c, const std::vector<std::string>& reads,
                        const std::string& cutting) {
  Collected whole = Collect(c, reads, Refills::InOnePiece);
  Collected lines = Collect(c, reads, Refills::LineByLine);
  std::string at = std::string(c.name) + ", " + cutting;
  EXPECT_EQ(lines.wholeRefills, 0u) << at;
  EXPECT_TRUE(whole.added == lines.added)
      << at << ": text of " << whole.added.size() << " bytes, line by line "
      << lines.added.size();
  EXPECT_EQ(whole.cut, lines.cut) << at;
  EXPECT_TRUE(whole.endsWithNul) << at;
  EXPECT_TRUE(lines.endsWithNul) << at;
  EXPECT_TRUE(whole.earlierKept) << at;
  EXPECT_TRUE(whole.out == lines.out)
      << at << ": echo of " << whole.out.size() << " bytes, line by line " << lines.out.size();
  EXPECT_EQ(whole.events, lines.events) << at;
  EXPECT_TRUE(whole.allReadsARefill) << at;
  EXPECT_EQ(whole.readsAfterEnd, 0u) << at;
  if (c.readError) return;
  // And the bytes as the rules put them, for a text with free space for all of it.
  if (c.freeSpace == TextBuffer::kCapacity) {
    fuzz::Model m = ModelOf(c, reads);
    EXPECT_TRUE(whole.added == m.text) << at << ": not the text the rules give";
    EXPECT_TRUE(whole.out == m.echo) << at << ": not the echo the rules give";
  }
}

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// Lines of every length from 0 to 40 bytes, some with CR LF: their echo
// meets the end of the echo buffer at every place within a line.
std::string MixedLines(std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) {
    all += std::string(i % 41, static_cast<char>('a' + i % 26));
    all += i % 3 == 0 ? "\r\n" : "\n";
  }
  return all;
}

// Lines of 0 to 12 bytes, a blank line after every third: blank lines at
// every place within a word of the text.
std::string BlankEvery3rd(std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) {
    all += std::string(i % 13, 'b') + (i % 2 ? "\r\n" : "\n");
    if (i % 3 == 2) all += "\n";
  }
  return all;
}

std::vector<std::string> Pieces(const std::string& all, std::size_t size) {
  return Recut({all}, size);
}

std::vector<WaysCase> WaysRows() {
  using M = BlankLineMode;
  constexpr std::size_t kRefill = TextInput::kRefillSize, kEcho = TextOutput::kSize;
  const std::string l1500(1500, 'x'), l5000(5000, 'l'), l99(99, 'q');
  const std::string hundred = l99 + "\n";
  return {
      {.name = "crlf lines", .reads = {"ab\r\ncd\r\nef\r\n"}},
      {.name = "cr at a refill's end, lf in the next", .reads = {"ab\r", "\ncd\r", "\n"}},
      {.name = "cr cr lf", .reads = {"a\r\r\nb\r\r\n\r\r"}},
      {.name = "cr cr lf across refills", .reads = {"a\r", "\r", "\nb\r\r", "\n"}},
      {.name = "a refill of crs only", .reads = {"a", "\r\r\r", "b\r\n"}},
      // Nothing kept of a refill at a line's start, and the last line blank under /c.
      {.name = "drop, crs only", .reads = {"\r"}, .mode = M::Drop},
      {.name = "drop, a refill of crs only after a line", .reads = {"a\n", "\r\r"},
       .mode = M::Drop},
      {.name = "drop, a word of crs after a blank line", .reads = {"\n", "\r\r\r\r\r\r\r\r\r"},
       .mode = M::Drop},
      {.name = "space, a refill of crs only after a line", .reads = {"a\n", "\r\r"},
       .mode = M::Space},
      {.name = "crs in every word", .reads = {Repeat("ab\rc\r\r\rdefgh\r\r\n", 100)}},
      {.name = "nul mid-line", .reads = {"ab\0cd\r\nef\n"s}, .whole = false},
      {.name = "nul at a refill's start", .reads = {"abc\n", "\0de\nfg\n"s, "hi\n"}},
      {.name = "nul, the line goes on over refills", .reads = {"ab\0c"s, "dd", "dd\nee\n", "ff\n"}},
      {.name = "nul at a line's start", .reads = {"a\n", "\0b\nc\n"s, "d\n"}},
      {.name = "ctrl-z inside a refill", .reads = {"ab\ncd\x1a" "ef\n", "never\n"}},
      {.name = "ctrl-z after a cr", .reads = {"ab\r\ncd\r\x1a\n"}},
      {.name = "ctrl-z at a refill's start", .reads = {"ab\n", "\x1a" "cd\n"}},
      {.name = "ctrl-z in a later refill", .reads = {"ab\n", "cd\n", "e\x1a"}},
      {.name = "a line over many refills", .reads = {l1500 + "\r\n" + "y\n"}},
      {.name = "a line over many small reads", .reads = Pieces(l1500 + "\r\nz\n", 100)},
      {.name = "a line over 4095 bytes", .reads = {l5000 + "\nshort\n"}},
      {.name = "a long line with crs", .reads = {Repeat("ab\r", 3000) + "\n" + "c\n"}},
      {.name = "keep", .reads = {"a\n\n\nb\n", "\n", "\nc", "d\ne"}},
      {.name = "drop", .reads = {"a\n\n\nb\n", "\n", "\nc", "d\ne"}, .mode = M::Drop},
      {.name = "space", .reads = {"a\n\n\nb\n", "\n", "\nc", "d\ne"}, .mode = M::Space},
      {.name = "drop without blank lines", .reads = {"a\r\nb\n", "c\nd"}, .mode = M::Drop},
      {.name = "space without blank lines", .reads = {"a\r\nb\n", "c\nd"}, .mode = M::Space},
      {.name = "drop, a blank line at a refill's start", .reads = {"a\n", "\n", "b\n", "\n"},
       .mode = M::Drop},
      {.name = "drop, input ends with lf", .reads = {"a\n", "b\n"}, .mode = M::Drop},
      {.name = "drop, the last refill a blank line", .reads = {"a\n", "\n"}, .mode = M::Drop},
      {.name = "space, blank first", .reads = {"\n", "a\n\n", "b\n"}, .mode = M::Space},
      {.name = "drop, a blank line across a word's end", .reads = {"abcdefg\n\nz\n"},
       .mode = M::Drop},
      {.name = "space, a blank line across a word's end", .reads = {"abcdefg\n\nz\n"},
       .mode = M::Space},
      {.name = "drop, blank lines everywhere", .reads = {BlankEvery3rd(600)}, .mode = M::Drop},
      {.name = "space, blank lines everywhere", .reads = {BlankEvery3rd(600)}, .mode = M::Space},
      {.name = "keep, blank lines everywhere", .reads = {BlankEvery3rd(600)}},
      {.name = "drop, blank lines only", .reads = {std::string(3000, '\n')}, .mode = M::Drop},
      {.name = "space, blank lines only", .reads = {std::string(3000, '\n')}, .mode = M::Space},
      {.name = "space, blank lines with crs", .reads = {Repeat("\r\n\r\r\nx\n\n", 200)},
       .mode = M::Space},
      {.name = "drop, blank lines with crs", .reads = {Repeat("\r\n\r\r\nx\n\n", 200)},
       .mode = M::Drop},
      {.name = "no echo", .reads = {"a\r\nb\n", "\nc"}, .noEcho = true},
      {.name = "no echo, drop", .reads = {"a\r\nb\n", "\nc"}, .mode = M::Drop, .noEcho = true},
      {.name = "no echo, space", .reads = {"a\r\nb\n", "\nc"}, .mode = M::Space, .noEcho = true},
      {.name = "empty input", .reads = {}, .whole = false},
      {.name = "empty input, drop", .reads = {}, .mode = M::Drop, .whole = false},
      {.name = "no lf at the end", .reads = {"abc\ndef"}},
      {.name = "one line, no lf", .reads = {"abc"}},
      {.name = "read error", .reads = {"ab\n", "cd"}, .readError = true},
      {.name = "binary input", .reads = {"a\r\n\x1a" "b\r\n", "c\r"}, .binaryIn = true},
      {.name = "binary output", .reads = {"a\r\nb\n"}, .binaryOut = true},
      {.name = "echo over 16 KiB from a file", .reads = {MixedLines(3000)}, .mayWait = false},
      {.name = "echo over 16 KiB from a pipe", .reads = {MixedLines(3000)}},
      {.name = "echo over 16 KiB, binary output", .reads = {MixedLines(3000)}, .mayWait = false,
       .binaryOut = true},
      {.name = "short lines fill the echo buffer", .reads = {Repeat("abcde\n", 6000)},
       .mayWait = false},
      {.name = "a cr lf across the echo buffer's end",
       .reads = {std::string(kEcho - 3, 'e') + "\na\nb\n"}, .mayWait = false},
      {.name = "an echo that fills the buffer exactly",
       .reads = {std::string(kEcho - 2, 'e') + "\nb\n"}, .mayWait = false},
      {.name = "a blank line's cr lf across the buffer's end",
       .reads = {std::string(kEcho - 3, 'e') + "\n\n\n"}, .mayWait = false},
      {.name = "an echo of over 16 KiB in one line", .reads = {std::string(40000, 'w') + "\nx\n"},
       .mayWait = false},
      // The text nearly full: whole refills while every line in them fits, then the cut at
      // the first line that does not.
      {.name = "no free space, keep", .reads = {"a\n"}, .freeSpace = 0, .whole = false},
      {.name = "no free space, drop", .reads = {"\n\n"}, .freeSpace = 0, .mode = M::Drop, .whole = false},
      {.name = "free space 1, space", .reads = {"\n"}, .freeSpace = 1, .mode = M::Space, .whole = false},
      {.name = "cut in the second refill", .reads = {Repeat(hundred, 10)}, .freeSpace = 600},
      {.name = "cut in the second refill, file", .reads = {Repeat(hundred, 10)}, .freeSpace = 600,
       .mayWait = false},
      {.name = "exact fit, then the last blank line", .reads = {Repeat(hundred, 6)}, .freeSpace = 600},
      {.name = "exact fit, drop", .reads = {Repeat(hundred, 6)}, .freeSpace = 600, .mode = M::Drop},
      {.name = "space near full", .reads = {Repeat("ab\n\n", 400)}, .freeSpace = 1500, .mode = M::Space},
      {.name = "space near full, blank lines only", .reads = {std::string(2000, '\n')},
       .freeSpace = 1100, .mode = M::Space},
      {.name = "drop near full", .reads = {Repeat("ab\n\n", 400)}, .freeSpace = 700, .mode = M::Drop},
      {.name = "space, free space just for twice a refill", .reads = {Repeat("a\n\n", 200)},
       .freeSpace = 1025, .mode = M::Space},
      {.name = "a line one byte short of the free space",
       .reads = {Repeat(hundred, 5) + std::string(100, 'z') + "\n"}, .freeSpace = 600},
      {.name = "free space for a refill and its lf", .reads = {std::string(kRefill, 'x'), "\n", "y\n"},
       .freeSpace = kRefill + 1},
      {.name = "free space for a refill but not its lf",
       .reads = {std::string(kRefill, 'x'), "\n", "y\n"}, .freeSpace = kRefill, .whole = false},
      {.name = "a long line after the cut", .reads = {"abc\n" + l5000 + "\nz\n"}, .freeSpace = 10,
       .whole = false},
      {.name = "a long line cuts the text", .reads = {"abc\n" + l5000 + "\nz\n"}, .freeSpace = 3000},
      {.name = "cut, crs and a nul",
       .reads = {Repeat("ab\r\n", 200) + "c\0d\r\n"s + Repeat("ef\n", 300)}, .freeSpace = 700},
      {.name = "cut after whole refills, many lines", .reads = {MixedLines(2000)}, .freeSpace = 30000},
  };
}

void PrintTo(const WaysCase& row, std::ostream* os) { *os << row.name; }

class WholeRefills : public ::testing::TestWithParam<WaysCase> {};

// Each row in its own cutting, and cut again into reads of each size.
TEST_P(WholeRefills, GiveWhatLineByLineGives) {
  const WaysCase& c = GetParam();
  constexpr std::size_t kRefill = TextInput::kRefillSize;
  const std::size_t cuttings[] = {1, 3, 7, 64, kRefill - 1, kRefill, kRefill + 1, 1000};
  ExpectSameBothWays(c, c.reads, "own cutting");
  if (c.whole) {
    EXPECT_GT(Collect(c, c.reads, Refills::InOnePiece).wholeRefills, 0u);
  }
  std::size_t bytes = 0;
  for (const std::string& r : c.reads) bytes += r.size();
  for (std::size_t size : cuttings) {
    // Tiny reads of the big rows add time, not cases.
    if (bytes / size > 4000) continue;
    ExpectSameBothWays(c, Recut(c.reads, size), "reads of " + std::to_string(size));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WholeRefills, ::testing::ValuesIn(WaysRows()), RowNames());

// The cut through the whole run after whole refills: the same text, echo
// and message as with refills of one line each, the message after the echo.
TEST(Collector, CutAfterWholeRefillsIsReportedAfterTheEcho) {
  const std::size_t capacity = TextBuffer::kCapacity;
  const std::string line(1023, 'x');
  const std::size_t whole = capacity / 1024;
  std::string input;
  for (std::size_t i = 0; i < whole; ++i) input += line + (i % 2 ? "\r\n" : "\n");
  input += "short\n";
  input += line + "\n";
  input += "tiny\n";
  FakeOs os;
  os.stdinSource = Reads(Pieces(input, 509), /*mayWait=*/true);
  RunResult o = RunTool(os, {});
  std::string kept;
  for (std::size_t i = 0; i < whole; ++i) kept += line + "\n";
  kept += "short\n";
  EXPECT_TRUE(o.text == kept);
  std::string echo;
  for (std::size_t i = 0; i < whole; ++i) echo += line + "\r\n";
  echo += "short\r\n" + line + "\r\ntiny\r\n\r\n";
  std::string message =
      MessageText(kTextCut, std::to_string(kept.size()).c_str()) + "\r\n";
  EXPECT_TRUE(o.console == echo + message);
  EXPECT_EQ(o.err, message);
}

}  // namespace
}  // namespace cliptee::test
