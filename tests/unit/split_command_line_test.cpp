// Splitting a whole command line into arguments: bytes with lead bytes, and UTF-16 units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "frame/split_command_line.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

// Bytes after a line's terminator: a blank and a word, which a split that
// reads past the terminator takes for one more entry.
template <typename Unit>
constexpr Unit kPastTheEnd[] = {Unit(' '), Unit('P'), Unit(0)};

// Units after the block that a split must leave as they are.
constexpr std::size_t kGuardSize = 8;

// The line as the system hands it over, in an allocation of its own: its
// units and the terminator, then, when past is not null, past's. Without
// past the allocation ends at the terminator, so that AddressSanitizer
// sees a read beyond it; with it, the entries show one.
template <typename Unit>
std::unique_ptr<Unit[]> LineCopy(const std::basic_string<Unit>& line, const Unit* past) {
  std::size_t pastSize = past != nullptr ? std::char_traits<Unit>::length(past) + 1 : 0;
  auto copy = std::make_unique_for_overwrite<Unit[]>(line.size() + 1 + pastSize);
  std::copy(line.begin(), line.end(), copy.get());
  copy[line.size()] = Unit(0);
  if (past != nullptr) std::copy(past, past + pastSize, copy.get() + line.size() + 1);
  return copy;
}

// Splits one copy of the line, with split(line, block, entries), into a block
// of SplitBlockSize units and a guard after it that must stay untouched.
template <typename Unit, typename SplitFunction>
std::vector<std::basic_string<Unit>> SplitCopy(const Unit* line, SplitFunction split) {
  std::size_t size = SplitBlockSize(line);
  std::vector<Unit> block(size + kGuardSize, Unit(0x7f));
  std::vector<const Unit*> entries(size + 1);
  std::size_t n = split(line, block.data(), entries.data());
  EXPECT_EQ(n, split(line, block.data(), nullptr));
  EXPECT_EQ(std::vector<Unit>(block.begin() + static_cast<long>(size), block.end()),
            std::vector<Unit>(kGuardSize, Unit(0x7f)))
      << "written past the block";
  return std::vector<std::basic_string<Unit>>(entries.begin(),
                                              entries.begin() + static_cast<long>(n));
}

// The entries of the line, split once where it ends at its terminator and
// once with bytes after it; the two must agree.
template <typename Unit, typename SplitFunction>
std::vector<std::basic_string<Unit>> SplitBoth(const std::basic_string<Unit>& line,
                                               SplitFunction split) {
  auto exact = SplitCopy(LineCopy<Unit>(line, nullptr).get(), split);
  auto poisoned = SplitCopy(LineCopy<Unit>(line, kPastTheEnd<Unit>).get(), split);
  EXPECT_EQ(exact, poisoned) << "the split read past the line's terminator";
  return exact;
}

std::vector<std::string> Split(const std::string& line, const LeadByteTable& table) {
  return SplitBoth(line, [&table](const char* l, char* block, const char** entries) {
    return SplitCommandLine(l, table, block, entries);
  });
}

std::vector<std::u16string> SplitWide(const std::u16string& line) {
  return SplitBoth(line, [](const char16_t* l, char16_t* block, const char16_t** entries) {
    return SplitWideCommandLine(l, block, entries);
  });
}

// An ASCII row's bytes as as many UTF-16 units.
std::u16string Widened(const std::string& ascii) {
  std::u16string wide;
  for (char c : ascii) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

LeadByteTable Cp932() {
  const unsigned char ranges[12] = {0x81, 0x9F, 0xE0, 0xFC};
  return MakeLeadByteTable(2, ranges);
}

// A line and the entries it splits into, in bytes or in UTF-16 units.
template <typename Text>
struct SplitRow {
  const char* name;
  Text line;
  std::vector<Text> entries;
};

template <typename Text>
void PrintTo(const SplitRow<Text>& row, std::ostream* os) {
  *os << row.name;
}

using SplitCase = SplitRow<std::string>;
using WideSplitCase = SplitRow<std::u16string>;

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

// The same rows as UTF-16 units give the same entries.
TEST_P(SplitCommandLineRows, SplitWide) {
  const SplitCase& c = GetParam();
  std::vector<std::u16string> expected;
  for (const std::string& entry : c.entries) expected.push_back(Widened(entry));
  EXPECT_EQ(SplitWide(Widened(c.line)), expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Table, SplitCommandLineRows, ::testing::ValuesIn(kSplitRows), RowNames());

const WideSplitCase kWideSplitRows[] = {
    {.name = "Japanese, Greek and an emoji",
     .line = u"cliptee 日本語.txt Ελληνικά.txt \"\U0001F600 emoji.txt\"",
     .entries = {u"日本語.txt", u"Ελληνικά.txt", u"\U0001F600 emoji.txt"}},
    {.name = "surrogate pairs beside quotes and blanks",
     .line = u"cliptee \U0001F600\"\U00010348 x\"\U0001F600 \U0001F600",
     .entries = {u"\U0001F600\U00010348 x\U0001F600", u"\U0001F600"}},
    {.name = "unpaired surrogates are copied",
     .line = u"cliptee a\xD800 \xDC00\"b\"",
     .entries = {u"a\xD800", u"\xDC00" u"b"}},
    // Under code page 932 the byte 0x5C after a lead byte is no backslash;
    // among UTF-16 units only U+005C is one.
    {.name = "katakana so between quotes",
     .line = u"cliptee \"ソ\" next",
     .entries = {u"ソ", u"next"}},
    {.name = "units whose low byte is a blank, a quote or a backslash",
     .line = u"cliptee \u0120\u0922\u835C\u0909 \u5C22",
     .entries = {u"\u0120\u0922\u835C\u0909", u"\u5C22"}},
    {.name = "a wide backslash before a quote", .line = u"cliptee ＼\"x\"", .entries = {u"＼x"}},
    {.name = "a quoted program name in Japanese",
     .line = u"\"C:\\ツール\\cliptee.exe\"/n café.txt",
     .entries = {u"/n", u"café.txt"}},
    {.name = "an ideographic space is no blank",
     .line = u"cliptee a\u3000b\u00A0c",
     .entries = {u"a\u3000b\u00A0c"}},
};

class WideSplitRows : public ::testing::TestWithParam<WideSplitCase> {};

TEST_P(WideSplitRows, Split) {
  const WideSplitCase& c = GetParam();
  EXPECT_EQ(SplitWide(c.line), c.entries);
}

INSTANTIATE_TEST_SUITE_P(Table, WideSplitRows, ::testing::ValuesIn(kWideSplitRows), RowNames());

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
