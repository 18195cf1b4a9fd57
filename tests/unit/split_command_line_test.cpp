// Splitting a whole command line into arguments, lead bytes included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/split_command_line.h"

namespace cliptee {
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
  std::string line;
  std::vector<std::string> entries;
};

TEST(SplitCommandLine, Table) {
  const SplitCase cases[] = {
      {"cliptee a.txt b.txt", {"a.txt", "b.txt"}},
      {"cliptee", {}},
      {"  cliptee   ", {}},
      {"cliptee \"my file.txt\"", {"my file.txt"}},
      {"cliptee my\" \"file.txt", {"my file.txt"}},
      {"cliptee a\\\"b", {"a\"b"}},
      {"cliptee \"a\\\" b\" c", {"a\" b", "c"}},
      {"cliptee \"C:\\dir\\\" next \"x", {"C:\\dir\" next x"}},
      {"cliptee \"C:\\dir\\\" next", {"C:\\dir\" next"}},
      {"cliptee \\\\server\\share\\f.txt", {"\\\\server\\share\\f.txt"}},
      {"cliptee a\\\\b \\x", {"a\\\\b", "\\x"}},
      {"cliptee \"\" x", {"", "x"}},
      {"cliptee \"open rest", {"open rest"}},
      {"cliptee *.txt a?.log", {"*.txt", "a?.log"}},
      {"cliptee\ta\t\t b \t", {"a", "b"}},
      {"\"C:\\Program Files\\cliptee.exe\"/n x", {"/n", "x"}},
      {"\"C:\\Program Files\\cliptee.exe\" /c", {"/c"}},
      {"\"unclosed program name /n", {}},
      // The program name knows no backslash rule.
      {"C:\\tools\\clip\\\"tee a", {"a"}},
      {"\"C:\\a\\\" b", {"b"}},
      {"cliptee a\"b\"c\"d e\"f", {"abcd ef"}},
      {"cliptee \"\"\"\"", {""}},
  };
  LeadByteTable none;
  for (const SplitCase& c : cases) EXPECT_EQ(Split(c.line, none), c.entries) << c.line;
}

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
}  // namespace cliptee
