// Lines from standard input: text mode, blank-line modes, echo, limits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/text_buffer.h"
#include "app/text_input.h"
#include "common/message_table.h"
#include "fake_clipboard.h"
#include "model_case.h"
#include "message_text.h"
#include "named_rows.h"
#include "runner.h"
#include "table_file.h"

namespace cliptee::test {
namespace {

RunOptions OptionsOf(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"cliptee"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  RunOptions options;
  TakeOptions(static_cast<int>(argv.size()), argv.data(), true, options);
  return options;
}

// A row of tests/data/lines.tsv, the line rules' table, which the end-to-end
// suites run on every clipboard.
struct LineRow {
  std::string name;
  std::vector<std::string> args = {};
  std::vector<std::string> reads = {};  // what each read of stdin delivers
  std::string echo = {};
  std::string text = {};   // the clipboard's
  std::string error = {};  // the table could not be read: the one row, failing with this
};

std::vector<LineRow> LineRows() {
  enum Column { kName, kArgs, kReads, kEcho, kText, kColumns };
  TableFile table("lines.tsv", kColumns);
  std::vector<LineRow> rows;
  for (const TableRow& r : table.rows()) {
    rows.push_back({.name = table.Name(r, kName),
                    .args = table.List(r, kArgs),
                    .reads = table.List(r, kReads),
                    .echo = table.Bytes(r, kEcho),
                    .text = table.Bytes(r, kText)});
  }
  if (!table.error().empty()) return {{.name = "unreadable", .error = table.error()}};
  return rows;
}

void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }

class LinesRows : public ::testing::TestWithParam<LineRow> {};

TEST_P(LinesRows, Run) {
  const LineRow& row = GetParam();
  ASSERT_EQ(row.error, "");
  FakeOs os;
  os.stdinSource = Reads(row.reads);
  RunResult o = RunTool(os, row.args);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, row.echo);
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(o.hasItem);
  EXPECT_EQ(o.text, row.text);
}

// The fuzz targets' model of the rules, which also judges the whole-refill
// rows (whole_refills_test.cpp) that no table could hold, gives each row of
// the table.
TEST_P(LinesRows, Model) {
  const LineRow& row = GetParam();
  ASSERT_EQ(row.error, "");
  std::string in;
  for (const std::string& r : row.reads) in += r;
  fuzz::Model m = fuzz::Expect(ModelCase(OptionsOf(row.args), in));
  EXPECT_EQ(m.echo, row.echo);
  EXPECT_EQ(m.text, row.text);
}

INSTANTIATE_TEST_SUITE_P(Table, LinesRows, ::testing::ValuesIn(LineRows()),
                         RowNames());

TEST(Collector, RefillsAskForAtMost512Bytes) {
  FakeOs os;
  os.stdinSource = Reads({std::string(2000, 'x')});
  RunResult o = RunTool(os, {"/n"});
  EXPECT_EQ(o.text, std::string(2000, 'x') + "\n");
  for (std::size_t size : os.readSizes) EXPECT_EQ(size, TextInput::kRefillSize);
  EXPECT_EQ(os.readSizes.size(), 5u);  // 4 refills of data, one that finds the end
}

// After the refill that holds a Ctrl-Z the input is asked for nothing more:
// no read, no look into a pipe, not even one that would only find the end
// (of a pipe, that one waits for the writer to close it).
struct CtrlZRow {
  const char* name;
  SourceKind kind;
  bool mayWait;
  std::vector<std::string> reads;
  std::vector<std::string> asked;  // the input's events, in order
  std::string rest;                // what a reader after cliptee finds
};

void PrintTo(const CtrlZRow& row, std::ostream* os) { *os << row.name; }

const std::string kAfterTheRefill(600, 'x');

const CtrlZRow kCtrlZRows[] = {
    {.name = "a stream, Ctrl-Z in the first read",
     .kind = SourceKind::Stream,
     .mayWait = false,
     .reads = {"a\x1a", "more\n", "and more\n"},
     .asked = {"read stdin"},
     .rest = "more\nand more\n"},
    {.name = "a stream, Ctrl-Z alone in the last read",
     .kind = SourceKind::Stream,
     .mayWait = false,
     .reads = {"a\n", "\x1a"},
     .asked = {"read stdin", "read stdin"},
     .rest = ""},
    {.name = "a console, Ctrl-Z in a later read",
     .kind = SourceKind::Stream,
     .mayWait = true,
     .reads = {"a\n", "b\x1a" "c", "never\n"},
     .asked = {"read stdin", "read stdin"},
     .rest = "never\n"},
    {.name = "a file, the refill goes on after the Ctrl-Z",
     .kind = SourceKind::File,
     .mayWait = false,
     .reads = {"ab\n\x1a" + kAfterTheRefill},
     .asked = {"read stdin", "seek back 92"},
     .rest = kAfterTheRefill.substr(508)},
    {.name = "a pipe, Ctrl-Z in a later piece",
     .kind = SourceKind::Pipe,
     .mayWait = true,
     .reads = {"a\n", "b\x1a" "c", "never\n"},
     .asked = {"peek stdin", "splice 2", "peek stdin", "wait stdin", "splice 3"},
     .rest = "never\n"},
    {.name = "a pipe, Ctrl-Z alone in the last piece",
     .kind = SourceKind::Pipe,
     .mayWait = true,
     .reads = {"a\n", "\x1a"},
     .asked = {"peek stdin", "splice 2", "peek stdin", "wait stdin", "splice 1"},
     .rest = ""},
};

class CtrlZ : public ::testing::TestWithParam<CtrlZRow> {};

TEST_P(CtrlZ, NothingIsAskedOfTheInputAfterItsRefill) {
  const CtrlZRow& row = GetParam();
  FakeOs os;
  os.stdinSource = Reads(row.reads, row.mayWait);
  os.stdinSource.kind = row.kind;
  RunTool(os, {});
  std::vector<std::string> asked;
  for (const std::string& e : os.events) {
    for (const char* of : {"read ", "peek ", "wait ", "splice ", "seek back "}) {
      if (e.starts_with(of)) asked.push_back(e);
    }
  }
  EXPECT_EQ(asked, row.asked);
  EXPECT_EQ(os.stdinSource.Rest(), row.rest);
}

INSTANTIATE_TEST_SUITE_P(Table, CtrlZ, ::testing::ValuesIn(kCtrlZRows), RowNames());

// The text holds 8388607 bytes; a line that does not fit, and all after it,
// are left out, but every line is still echoed and read to the end.
TEST(Collector, CapacityCutsAtTheFirstLineThatDoesNotFit) {
  const std::size_t capacity = TextBuffer::kCapacity;
  const std::string line(1023, 'x');  // 1024 bytes with its LF
  const std::size_t whole = capacity / 1024;  // 8191 lines fit, 1023 bytes left
  std::string input;
  for (std::size_t i = 0; i < whole; ++i) input += line + "\n";
  input += "short\n";          // fits in the 1023 bytes left: still taken
  input += line + "\n";        // does not fit: cut here
  input += "tiny\n";           // would fit, but comes after the cut
  FakeOs os;
  os.stdinSource = Reads({input});
  RunResult o = RunTool(os, {"/c"});
  EXPECT_EQ(o.status, 0);
  std::string expected = input.substr(0, whole * 1024 + 6);
  EXPECT_EQ(o.text.size(), expected.size());
  EXPECT_TRUE(o.text == expected);
  // Every line echoed with a CR added, and the closing empty line.
  EXPECT_EQ(o.out.size(), input.size() + (whole + 3) + 2);
  EXPECT_EQ(o.err,
            MessageText(kTextCut, std::to_string(expected.size()).c_str()) + "\r\n");
}

TEST(Collector, TextFilledToTheLastByte) {
  const std::size_t capacity = TextBuffer::kCapacity;
  // One line of capacity - 1 bytes and its LF fill the text exactly; the
  // closing empty line of Keep then no longer fits.
  std::string input(capacity - 1, 'q');
  input += "\n";
  for (const char* mode : {"/c", "/n"}) {
    FakeOs os;
    os.stdinSource = Reads({input});
    RunResult o = RunTool(os, {mode, "/n"});
    EXPECT_EQ(o.text.size(), capacity) << mode;
    EXPECT_EQ(o.text.back(), '\n');
    EXPECT_EQ(o.err.empty(), std::string(mode) == "/c") << mode;
  }
}

TEST(Collector, OneLineLongerThanTheTextIsLeftOutAndEchoedWhole) {
  std::string big(TextBuffer::kBlockSize + (std::size_t{1} << 20), 'L');
  FakeOs os;
  os.stdinSource = Reads({big + "\nafter\n"});
  RunResult o = RunTool(os, {"/c"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.hasItem);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.out.size(), big.size() + 2 + 7 + 2);
  EXPECT_TRUE(o.out.compare(0, big.size(), big) == 0);
  EXPECT_EQ(o.out.substr(big.size()), "\r\nafter\r\n\r\n");
  EXPECT_NE(o.err.find("holds its first 0 bytes"), std::string::npos);
}

TEST(Collector, EchoIsOutBeforeEveryReadThatMayWait) {
  FakeOs os;
  os.stdinSource = Reads({"a\nb", "\n"}, /*mayWait=*/true);
  RunTool(os, {});
  // Each read of a pipe is preceded by the echo of every complete line.
  EXPECT_EQ(os.events, HeldAround({"read stdin", "write out 3", "read stdin", "write out 3",
                                    "read stdin", "write out 2"}));
}

TEST(Collector, EchoOfARegularFileIsBatched) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += "line " + std::to_string(i) + "\n";
  FakeOs os;
  os.stdinSource = Reads({input}, /*mayWait=*/false);
  RunResult o = RunTool(os, {});
  EXPECT_EQ(o.out.size(), input.size() + 1000 + 2);
  EXPECT_LE(os.stdoutWrites, 2);
}

TEST(Collector, FailedWritesAreIgnored) {
  FakeOs os;
  os.failStdout = true;
  os.stdinSource = Reads({"a\nb\n"}, true);
  RunResult o = RunTool(os, {});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "a\nb\n\n");
  EXPECT_EQ(o.err, "");
}

TEST(Collector, BinaryHandlesPassBytesUnchanged) {
  FakeOs os;
  os.binaryStdin = true;
  os.binaryStdout = true;
  os.stdinSource = Reads({"a\r\n\x1a" "b\n"});
  RunResult o = RunTool(os, {"/c"});
  EXPECT_EQ(o.text, "a\r\n\x1a" "b\n");
  EXPECT_EQ(o.out, "a\r\n\x1a" "b\n\n");
}

}  // namespace
}  // namespace cliptee::test
