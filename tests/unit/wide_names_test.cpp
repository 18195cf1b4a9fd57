// Windows names on their way through the run: UTF-16 to UTF-8 bytes and back, long paths.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frame/long_path.h"
#include "common/wtf8.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

// The string starts at the size Wtf8Size reports, filled with 0x7F. Any byte the encoder leaves
// unwritten then shows in the result instead of passing unnoticed. EncodeWtf8 must also report
// exactly that size as the count it wrote.
std::string Encoded(const std::u16string& units) {
  std::string bytes(Wtf8Size(units.data(), units.size()), '\x7f');
  EXPECT_EQ(EncodeWtf8(units.data(), units.size(), bytes.data()), bytes.size());
  return bytes;
}

// Each unit comes from at least one byte, so bytes.size() units is room enough for any input. The
// 0x7F fill is cut off by the resize to the count the decoder returns.
std::optional<std::u16string> Decoded(const std::string& bytes) {
  std::u16string units(bytes.size(), u'\x7f');
  std::optional<std::size_t> n = DecodeWtf8(bytes.data(), bytes.size(), units.data());
  // A call with a null output must give the same count, or the same refusal, as the call that
  // writes the units.
  EXPECT_EQ(n, DecodeWtf8<char16_t>(bytes.data(), bytes.size(), nullptr));
  if (!n) return std::nullopt;
  units.resize(*n);
  return units;
}

// Each row is checked both ways: the units must encode to exactly these bytes, and the bytes must
// decode back to exactly these units.
struct NameCase {
  const char* name;
  std::u16string units;
  std::string bytes;
};

void PrintTo(const NameCase& row, std::ostream* os) { *os << row.name; }

// A lone surrogate takes its own three-byte form, so U+D800 is ED A0 80. A high followed by a low
// joins into one four-byte character: U+1F600 is D83D DE00, which gives F0 9F 98 80. A low before
// a high does not join, so each is written alone.
const NameCase kNameRows[] = {
    {.name = "ASCII", .units = u"a.txt", .bytes = "a.txt"},
    {.name = "the empty name", .units = u"", .bytes = ""},
    {.name = "two and three bytes", .units = u"café Ωmega 日本語", .bytes = "café Ωmega 日本語"},
    {.name = "a pair is four bytes", .units = u"\U0001F600 emoji.txt", .bytes = "😀 emoji.txt"},
    {.name = "the last of each length",
     .units = u"\x7F\u07FF\uFFFF\U0010FFFF",
     .bytes = "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
    {.name = "a lone high surrogate", .units = u"a\xD800" u"b", .bytes = "a\xED\xA0\x80" "b"},
    {.name = "a lone low surrogate at the end", .units = u"a\xDFFF", .bytes = "a\xED\xBF\xBF"},
    {.name = "a low before a high is two lone ones",
     .units = u"\xDC00\xD800",
     .bytes = "\xED\xB0\x80\xED\xA0\x80"},
    {.name = "a high at the end after a pair",
     .units = u"\U0001F600\xD83D",
     .bytes = "\xF0\x9F\x98\x80\xED\xA0\xBD"},
};

class NameRows : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRows, EncodeAndDecodeBack) {
  const NameCase& c = GetParam();
  EXPECT_EQ(Encoded(c.units), c.bytes);
  EXPECT_EQ(Decoded(c.bytes), c.units);
}

INSTANTIATE_TEST_SUITE_P(Table, NameRows, ::testing::ValuesIn(kNameRows), RowNames());

// Every byte string that is not the form of some units is refused: none may
// open a file under a name that another byte string also stands for.
TEST(Wtf8, RefusesWhatNoNameIsWrittenAs) {
  // The last entry is U+1F600 written as its two surrogates' three-byte forms. The pair's only
  // accepted form is the four-byte one, so refusing this keeps one byte string per name.
  const char* const kRefused[] = {
      "\x80",              // a continuation byte alone
      "\xC0\xAF",          // overlong /
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xF0\x80\x80\xAF",  // overlong, four bytes
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no lead byte
      "\xFF",              // no lead byte
      "\xE6\x97",          // cut short
      "a\xC3",             // cut short at the end
      "\xC3(",             // not continued
      "\xED\xA0\xBD\xED\xB8\x80",  // U+1F600 as two surrogates
  };
  for (const char* bytes : kRefused) EXPECT_EQ(Decoded(bytes), std::nullopt) << bytes;
}

TEST(Wtf8, EveryUnitPairRoundTrips) {
  // Every pair of units, a sample of each range: lone and paired surrogates,
  // the edges of each length.
  const char16_t kUnits[] = {0x0000, 0x0001, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                             0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF, 0x5C, 0x22};
  // The 16 sample units make 256 ordered pairs. They include D800 DC00, which must join on the way
  // out and split back into the same two units, and DC00 D800, which must stay two lone
  // surrogates.
  for (char16_t a : kUnits)
    for (char16_t b : kUnits) {
      std::u16string units{a, b};
      EXPECT_EQ(Decoded(Encoded(units)), units) << int(a) << ' ' << int(b);
    }
}

// "ab日本😀" is 12 bytes, and its characters end at offsets 1, 2, 5, 8 and 12. A limit of 4 stops at
// 2, because 日 would end at 5. A limit of 10 or 11 stops at 8, because 😀 would end at 12. A limit
// of 64 takes all 12.
TEST(Wtf8, PiecesEndWhereACharacterEnds) {
  std::string text = "ab日本😀";  // a b, three bytes twice, four bytes
  EXPECT_EQ(Wtf8Piece(text.data(), text.size(), 64), text.size());
  EXPECT_EQ(Wtf8Piece(text.data(), text.size(), 2), 2u);
  EXPECT_EQ(Wtf8Piece(text.data(), text.size(), 4), 2u);
  EXPECT_EQ(Wtf8Piece(text.data(), text.size(), 5), 5u);
  EXPECT_EQ(Wtf8Piece(text.data(), text.size(), 10), 8u);
  EXPECT_EQ(Wtf8Piece(text.data(), text.size(), 11), 8u);
}

// ---- long paths ------------------------------------------------------------

std::u16string Repeated(char16_t c, std::size_t n) { return std::u16string(n, c); }

// An empty opened means LongPathForm must return 0 and the name is opened as typed.
struct LongPathCase {
  const char* name;
  std::u16string full;
  std::u16string opened;  // empty: the name as typed
};

void PrintTo(const LongPathCase& row, std::ostream* os) { *os << row.name; }

// 3 + 250 + 1 = 254 units, so any file name after it passes the 259-unit limit.
const std::u16string kFolder = u"C:\\" + Repeated(u'd', 250) + u"\\";

// "C:\\" plus 256 units is 259, which fits with its NUL. One more unit needs the prefix. A share
// swaps its first two backslashes for "\\\\?\\UNC\\". Verbatim and device paths, a rooted path
// without a drive, and "C:" without its backslash get no prefix at any length.
const LongPathCase kLongPathRows[] = {
    {.name = "a short path as typed", .full = u"C:\\a.txt", .opened = u""},
    {.name = "259 units and the NUL fit", .full = u"C:\\" + Repeated(u'x', 256), .opened = u""},
    {.name = "260 units get the prefix",
     .full = u"C:\\" + Repeated(u'x', 257),
     .opened = u"\\\\?\\C:\\" + Repeated(u'x', 257)},
    {.name = "a long path in Japanese",
     .full = kFolder + u"日本語.txt",
     .opened = u"\\\\?\\" + kFolder + u"日本語.txt"},
    {.name = "a lower-case drive", .full = u"z:\\" + Repeated(u'x', 300),
     .opened = u"\\\\?\\z:\\" + Repeated(u'x', 300)},
    {.name = "a share's path",
     .full = u"\\\\server\\share\\" + Repeated(u'x', 300),
     .opened = u"\\\\?\\UNC\\server\\share\\" + Repeated(u'x', 300)},
    {.name = "already verbatim", .full = u"\\\\?\\C:\\" + Repeated(u'x', 300), .opened = u""},
    {.name = "a device's path", .full = u"\\\\.\\" + Repeated(u'x', 300), .opened = u""},
    {.name = "a share whose name starts with a dot or a question mark",
     .full = u"\\\\.s\\?x\\" + Repeated(u'x', 300),
     .opened = u"\\\\?\\UNC\\.s\\?x\\" + Repeated(u'x', 300)},
    {.name = "neither a drive nor a share", .full = u"\\" + Repeated(u'x', 300), .opened = u""},
    {.name = "a drive without its backslash", .full = u"C:" + Repeated(u'x', 300),
     .opened = u""},
};

class LongPathRows : public ::testing::TestWithParam<LongPathCase> {};

TEST_P(LongPathRows, Form) {
  const LongPathCase& c = GetParam();
  // The 0x7F fill makes the check below fail unless LongPathForm itself writes the NUL after the n
  // units.
  std::u16string out(c.full.size() + kLongPathExtraUnits + 1, u'\x7f');
  std::size_t n = LongPathForm(c.full.data(), c.full.size(), out.data());
  if (c.opened.empty()) {
    EXPECT_EQ(n, 0u);
    return;
  }
  ASSERT_EQ(n, c.opened.size());
  EXPECT_EQ(out[n], u'\0');
  EXPECT_EQ(out.substr(0, n), c.opened);
}

INSTANTIATE_TEST_SUITE_P(Table, LongPathRows, ::testing::ValuesIn(kLongPathRows), RowNames());

// Only the exact four units backslash, backslash, question mark, backslash count. The device form
// "\\\\.\\", forward slashes, a share, and "\\\\?" with no backslash after it are not verbatim.
TEST(LongPath, VerbatimNames) {
  EXPECT_TRUE(IsVerbatimPath(u"\\\\?\\C:\\a"));
  EXPECT_TRUE(IsVerbatimPath(u"\\\\?\\UNC\\s\\x"));
  EXPECT_FALSE(IsVerbatimPath(u"\\\\.\\CON"));
  EXPECT_FALSE(IsVerbatimPath(u"\\\\server\\share"));
  EXPECT_FALSE(IsVerbatimPath(u"//?/C:/a"));
  EXPECT_FALSE(IsVerbatimPath(u"\\\\?"));
  EXPECT_FALSE(IsVerbatimPath(u""));
}

}  // namespace
}  // namespace cliptee::test
