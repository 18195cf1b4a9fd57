// Splitting a whole command line into arguments, lead bytes included.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frame/split_command_line.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

std::vector<std::string> Split(const std::string& line, const LeadByteTable& table) {
  std::vector<char> block(SplitBlockSize(line.c_str()), '\x7f');
  std::vector<const char*> entries(line.size() + 1);
  std::size_t n = SplitCommandLine(line.c_str(), table, block.data(), entries.data());
  EXPECT_EQ(n, SplitCommandLine(line.c_str(), table, block.data(), nullptr)) << line;
  return std::vector<std::string>(entries.begin(), entries.begin() + static_cast<long>(n));
}

LeadByteTable Cp932() {
  const unsigned char ranges[12] = {0x81, 0x9F, 0xE0, 0xFC};
  return MakeLeadByteTable(2, ranges);
}

struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> entries;
};

void PrintTo(const SplitCase& row, std::ostream* os) { *os << row.name; }

const SplitCase kSplitRows[] = {
    {.name = "two names", .line = "cliptee a.txt b.txt", .entries = {"a.txt", "b.txt"}},
    {.name = "no argument", .line = "cliptee", .entries = {}},
    {.name = "blanks around the program", .line = "  cliptee   ", .entries = {}},
    {.name = "quotes keep a blank", .line = "cliptee \"my file.txt\"", .entries = {"my file.txt"}},
    {.name = "quotes inside a word", .line = "cliptee my\" \"file.txt", .entries = {"my file.txt"}},
    {.name = "a backslash before a quote", .line = "cliptee a\\\"b", .entries = {"a\"b"}},
    {.name = "an escaped quote inside quotes",
     .line = "cliptee \"a\\\" b\" c",
     .entries = {"a\" b", "c"}},
    {.name = "a path that ends in a backslash, then more",
     .line = "cliptee \"C:\\dir\\\" next \"x",
     .entries = {"C:\\dir\" next x"}},
    {.name = "a path that ends in a backslash",
     .line = "cliptee \"C:\\dir\\\" next",
     .entries = {"C:\\dir\" next"}},
    {.name = "a share's backslashes",
     .line = "cliptee \\\\server\\share\\f.txt",
     .entries = {"\\\\server\\share\\f.txt"}},
    {.name = "backslashes before no quote",
     .line = "cliptee a\\\\b \\x",
     .entries = {"a\\\\b", "\\x"}},
    {.name = "an empty argument", .line = "cliptee \"\" x", .entries = {"", "x"}},
    {.name = "an unclosed quote", .line = "cliptee \"open rest", .entries = {"open rest"}},
    {.name = "wildcards stay", .line = "cliptee *.txt a?.log", .entries = {"*.txt", "a?.log"}},
    {.name = "tabs are blanks", .line = "cliptee\ta\t\t b \t", .entries = {"a", "b"}},
    {.name = "a quoted program right before an option",
     .line = "\"C:\\Program Files\\cliptee.exe\"/n x",
     .entries = {"/n", "x"}},
    {.name = "a quoted program",
     .line = "\"C:\\Program Files\\cliptee.exe\" /c",
     .entries = {"/c"}},
    {.name = "an unclosed program name", .line = "\"unclosed program name /n", .entries = {}},
    {.name = "the program name knows no backslash rule",
     .line = "C:\\tools\\clip\\\"tee a",
     .entries = {"a"}},
    {.name = "a quoted program that ends in a backslash",
     .line = "\"C:\\a\\\" b",
     .entries = {"b"}},
    {.name = "quotes on and off", .line = "cliptee a\"b\"c\"d e\"f", .entries = {"abcd ef"}},
    {.name = "two pairs of quotes", .line = "cliptee \"\"\"\"", .entries = {""}},
};

class SplitCommandLineRows : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineRows, Split) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Split(c.line, LeadByteTable{}), c.entries) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Table, SplitCommandLineRows, ::testing::ValuesIn(kSplitRows), RowNames());

TEST(SplitCommandLine, LeadBytesUnderCodePage932) {
  LeadByteTable table = Cp932();
  // A quote, the katakana so (0x83 0x5C) and a quote: 0x5C is the second byte
  // of a pair, so it does not escape the closing quote.
  EXPECT_EQ(Split("cliptee \"\x83\x5C\"", table), (std::vector<std::string>{"\x83\x5C"}));
  EXPECT_EQ(Split("cliptee \"\x83\x5C\" next", table),
            (std::vector<std::string>{"\x83\x5C", "next"}));
  // Without the table the same bytes are a backslash-quote.
  EXPECT_EQ(Split("cliptee \"\x83\x5C\" next", LeadByteTable{}),
            (std::vector<std::string>{"\x83\" next"}));
  // A second byte that looks like a blank or a quote is still part of the pair.
  EXPECT_EQ(Split("cliptee \x81 a", table), (std::vector<std::string>{"\x81 a"}));
  EXPECT_EQ(Split("cliptee \x81\"a b", table), (std::vector<std::string>{"\x81\"a", "b"}));
  // A lead byte at the end of the line stands alone.
  EXPECT_EQ(Split("cliptee ab\x81", table), (std::vector<std::string>{"ab\x81"}));
}

TEST(LeadByteTable, FromRanges) {
  LeadByteTable t = Cp932();
  int set = 0;
  for (int b = 0; b < 256; ++b) set += t.lead[b];
  EXPECT_EQ(set, (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1));
  EXPECT_TRUE(t.lead[0x81] && t.lead[0x9F] && t.lead[0xE0] && t.lead[0xFC]);
  EXPECT_FALSE(t.lead[0x80] || t.lead[0xA0] || t.lead[0xDF] || t.lead[0xFD]);
  // A single-byte code page has no lead bytes, whatever ranges are reported.
  const unsigned char ranges[12] = {0x81, 0x9F};
  LeadByteTable single = MakeLeadByteTable(1, ranges);
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(single.lead[b]);
}

}  // namespace
}  // namespace cliptee::test
