// Lines from standard input: text mode, blank-line modes, echo, limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.h"

namespace cliptee::test {
namespace {

using namespace std::string_literals;

struct LineCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> reads;  // what each read of stdin delivers
  std::string out;                 // the echo
  std::string text;                // the clipboard's text
};

// In the manner of a (arguments, input, expected output) table.
TEST(Collector, LinesTable) {
  const LineCase cases[] = {
      {"crlf keep", {}, {"a\r\nb\r\n"}, "a\r\nb\r\n\r\n", "a\nb\n\n"},
      {"crlf drop", {"/c"}, {"a\r\nb\r\n"}, "a\r\nb\r\n\r\n", "a\nb\n"},
      {"crlf space", {"/i"}, {"a\r\nb\r\n"}, "a\r\nb\r\n\r\n", "a\nb\n \n"},
      {"no final lf", {}, {"a\n\nb"}, "a\r\n\r\nb\r\n", "a\n\nb\n"},
      {"empty input keep", {}, {}, "\r\n", "\n"},
      {"empty input drop", {"/c"}, {}, "\r\n", ""},
      {"empty input space", {"/i"}, {}, "\r\n", " \n"},
      {"lone cr removed", {}, {"a\rb\n"}, "ab\r\n\r\n", "ab\n\n"},
      {"many crs", {"/c"}, {"\r\r\rx\r\r\n\r"}, "x\r\n\r\n", "x\n"},
      {"cr and lf split across reads", {"/c"}, {"a\r", "\nb\r", "\n"}, "a\r\nb\r\n\r\n",
       "a\nb\n"},
      {"read of only crs reads on", {}, {"a", "\r\r", "b"}, "ab\r\n", "ab\n"},
      {"ctrl-z after lf", {}, {"a\n\x1a" "b\n"}, "a\r\n\r\n", "a\n\n"},
      {"ctrl-z ends the line", {}, {"a\x1a\nb"}, "a\r\n", "a\n"},
      {"ctrl-z first", {}, {"\x1a" "abc"}, "\r\n", "\n"},
      {"ctrl-z in a later read", {"/c"}, {"a\n", "b\x1a", "never\n"}, "a\r\nb\r\n", "a\nb\n"},
      {"spaces are not empty", {"/c"}, {"   \n"}, "   \r\n\r\n", "   \n"},
      {"tabs are not empty", {"/i"}, {"\t\n"}, "\t\r\n\r\n", "\t\n \n"},
      {"nul ends the line", {"/c"}, {"ab\0cd\nx\n"s}, "ab\r\nx\r\n\r\n", "ab\nx\n"},
      {"line starting with nul is empty", {"/i"}, {"\0zz\nx"s}, "\r\nx\r\n", " \nx\n"},
      {"nul across reads", {"/c"}, {"ab\0c"s, "d\ne\n"}, "ab\r\ne\r\n\r\n", "ab\ne\n"},
      {"0xff is a byte", {}, {"\xff\xfe\n"}, "\xff\xfe\r\n\r\n", "\xff\xfe\n\n"},
      {"no echo", {"/n"}, {"a\nb\n"}, "", "a\nb\n\n"},
      {"no echo with drop", {"/n", "/c"}, {"a\n\n\nb"}, "", "a\nb\n"},
      {"byte at a time", {"/c"}, {"h", "i", "\r", "\n", "y"}, "hi\r\ny\r\n", "hi\ny\n"},
  };
  for (const LineCase& c : cases) {
    FakeOs os;
    os.stdinSource = Reads(c.reads);
    Outcome o = RunTool(os, c.args);
    EXPECT_EQ(o.status, 0) << c.name;
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, "") << c.name;
    EXPECT_TRUE(o.hasItem) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
  }
}

TEST(Collector, RefillsAskForAtMost512Bytes) {
  FakeOs os;
  os.stdinSource = Reads({std::string(2000, 'x')});
  Outcome o = RunTool(os, {"/n"});
  EXPECT_EQ(o.text, std::string(2000, 'x') + "\n");
  for (std::size_t size : os.readSizes) EXPECT_EQ(size, 512u);
  EXPECT_EQ(os.readSizes.size(), 5u);  // 4 refills of data, one that finds the end
}

TEST(Collector, NothingIsReadAfterCtrlZ) {
  FakeOs os;
  os.stdinSource = Reads({"a\x1a", "more\n", "and more\n"});
  RunTool(os, {});
  EXPECT_EQ(os.readSizes.size(), 1u);
  EXPECT_EQ(os.readsAfterEnd, 0u);
}

TEST(Collector, ReadErrorEndsTheInputAndKeepsTheText) {
  FakeOs os;
  os.stdinSource = Reads({"a\n", "b"});
  os.stdinSource.error = true;
  Outcome o = RunTool(os, {});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "a\nb\n");
  EXPECT_EQ(o.err, "");
}

TEST(Collector, Lines4095BytesAndLongerAreKeptWhole) {
  const std::string l4095(4095, 'a'), l4096(4096, 'b'), l10000(10000, 'c');
  struct {
    std::string input, text;
  } cases[] = {
      {l4095 + "\nz\n", l4095 + "\nz\n\n"},
      {l4095, l4095 + "\n"},
      {l4096 + "\nz", l4096 + "\nz\n"},
      {l10000, l10000 + "\n"},
      {l10000 + "\r\n" + l4096 + "\n", l10000 + "\n" + l4096 + "\n\n"},
  };
  for (auto& c : cases) {
    FakeOs os;
    os.stdinSource = Reads({c.input});
    Outcome o = RunTool(os, {});
    EXPECT_EQ(o.text, c.text) << c.input.size();
    std::string echo;
    for (char ch : c.text) echo += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(o.out, echo) << c.input.size();
  }
}

// The text holds 8388607 bytes; a line that does not fit, and all after it,
// are left out, but every line is still echoed and read to the end.
TEST(Collector, CapacityCutsAtTheFirstLineThatDoesNotFit) {
  const std::size_t capacity = 8388607;
  const std::string line(1023, 'x');  // 1024 bytes with its LF
  const std::size_t whole = capacity / 1024;  // 8191 lines fit, 1023 bytes left
  std::string input;
  for (std::size_t i = 0; i < whole; ++i) input += line + "\n";
  input += "short\n";          // fits in the 1023 bytes left: still taken
  input += line + "\n";        // does not fit: cut here
  input += "tiny\n";           // would fit, but comes after the cut
  FakeOs os;
  os.stdinSource = Reads({input});
  Outcome o = RunTool(os, {"/c"});
  EXPECT_EQ(o.status, 0);
  std::string expected = input.substr(0, whole * 1024 + 6);
  EXPECT_EQ(o.text.size(), expected.size());
  EXPECT_TRUE(o.text == expected);
  // Every line echoed with a CR added, and the closing empty line.
  EXPECT_EQ(o.out.size(), input.size() + (whole + 3) + 2);
  EXPECT_EQ(o.err,
            "cliptee: the text is longer than 8388607 bytes; the clipboard holds its first " +
                std::to_string(expected.size()) + " bytes, up to the line that did not fit\r\n");
}

TEST(Collector, TextFilledToTheLastByte) {
  const std::size_t capacity = 8388607;
  // One line of capacity - 1 bytes and its LF fill the text exactly; the
  // closing empty line of Keep then no longer fits.
  std::string input(capacity - 1, 'q');
  input += "\n";
  for (const char* mode : {"/c", "/n"}) {
    FakeOs os;
    os.stdinSource = Reads({input});
    Outcome o = RunTool(os, {mode, "/n"});
    EXPECT_EQ(o.text.size(), capacity) << mode;
    EXPECT_EQ(o.text.back(), '\n');
    EXPECT_EQ(o.err.empty(), std::string(mode) == "/c") << mode;
  }
}

TEST(Collector, OneLineLongerThanTheTextIsLeftOutAndEchoedWhole) {
  std::string big(9 * 1024 * 1024, 'L');
  FakeOs os;
  os.stdinSource = Reads({big + "\nafter\n"});
  Outcome o = RunTool(os, {"/c"});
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
  std::vector<std::string> expected = {"read stdin", "write out 3", "read stdin",
                                       "write out 3", "read stdin", "write out 2"};
  EXPECT_EQ(os.events, expected);
}

TEST(Collector, EchoOfARegularFileIsBatched) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += "line " + std::to_string(i) + "\n";
  FakeOs os;
  os.stdinSource = Reads({input}, /*mayWait=*/false);
  Outcome o = RunTool(os, {});
  EXPECT_EQ(o.out.size(), input.size() + 1000 + 2);
  EXPECT_LE(os.stdoutWrites, 2);
}

TEST(Collector, FailedWritesAreIgnored) {
  FakeOs os;
  os.failStdout = true;
  os.stdinSource = Reads({"a\nb\n"}, true);
  Outcome o = RunTool(os, {});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "a\nb\n\n");
  EXPECT_EQ(o.err, "");
}

TEST(Collector, BinaryHandlesPassBytesUnchanged) {
  FakeOs os;
  os.binaryStdin = true;
  os.binaryStdout = true;
  os.stdinSource = Reads({"a\r\n\x1a" "b\n"});
  Outcome o = RunTool(os, {"/c"});
  EXPECT_EQ(o.text, "a\r\n\x1a" "b\n");
  EXPECT_EQ(o.out, "a\r\n\x1a" "b\n\n");
}

}  // namespace
}  // namespace cliptee::test
