// The Windows clipboard's Unicode item: which bytes are UTF-8, and the units they decode to.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "clipboard/win32/utf8_to_utf16.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  // The units, or nullopt where the bytes are not UTF-8 (RFC 3629, section 4).
  std::optional<std::u16string> units;
};

void PrintTo(const DecodeCase& row, std::ostream* os) { *os << row.name; }

// Each ill-formed sequence stands alone in its input, so that no other
// sequence beside it is what makes the input fail.
const DecodeCase kUtf8CheckRows[] = {
    {.name = "ASCII", .bytes = "plain text\n", .units = u"plain text\n"},
    {.name = "the empty input", .bytes = "", .units = u""},
    {.name = "the first and last of each length",
     .bytes = "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     .units = u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
    {.name = "the last before the surrogates and the first after",
     .bytes = "\xED\x9F\xBF\xEE\x80\x80",
     .units = u"\uD7FF\uE000"},
    {.name = "a lone overlong slash", .bytes = "\xC0\xAF", .units = std::nullopt},
    {.name = "a lone overlong of C1", .bytes = "\xC1\xBF", .units = std::nullopt},
    {.name = "a lone overlong of three bytes", .bytes = "\xE0\x80\xAF", .units = std::nullopt},
    {.name = "a lone overlong of four bytes", .bytes = "\xF0\x80\x80\xAF", .units = std::nullopt},
    {.name = "a lone high surrogate", .bytes = "\xED\xA0\x80", .units = std::nullopt},
    {.name = "a lone low surrogate", .bytes = "\xED\xBF\xBF", .units = std::nullopt},
    {.name = "the first code point above U+10FFFF",
     .bytes = "\xF4\x90\x80\x80",
     .units = std::nullopt},
    {.name = "a lead byte of F5", .bytes = "\xF5\x80\x80\x80", .units = std::nullopt},
    {.name = "a lead byte of FF", .bytes = "\xFF", .units = std::nullopt},
    {.name = "a lone continuation byte", .bytes = "\x80", .units = std::nullopt},
    {.name = "a sequence cut short", .bytes = "\xE6\x97", .units = std::nullopt},
    {.name = "a byte that does not continue", .bytes = "\xC3" "a", .units = std::nullopt},
};

class Utf8CheckRows : public ::testing::TestWithParam<DecodeCase> {};

// The check's count, and the decode into exactly that many units.
TEST_P(Utf8CheckRows, CheckAndDecode) {
  const DecodeCase& c = GetParam();
  std::optional<std::size_t> count = Utf16UnitsOfUtf8(c.bytes.data(), c.bytes.size());
  ASSERT_EQ(count.has_value(), c.units.has_value());
  if (!count) return;
  ASSERT_EQ(*count, c.units->size());
  auto out = std::make_unique<char16_t[]>(*count + 1);
  EXPECT_EQ(DecodeUtf8(c.bytes.data(), c.bytes.size(), out.get(), *count), *count);
  EXPECT_EQ(std::u16string(out.get(), *count), *c.units);
}

// The same sequence after ASCII text long enough to be taken in chunks is
// found the same.
TEST_P(Utf8CheckRows, AfterAsciiChunks) {
  const DecodeCase& c = GetParam();
  std::string bytes = std::string(70, 'a') + c.bytes;
  std::optional<std::size_t> count = Utf16UnitsOfUtf8(bytes.data(), bytes.size());
  ASSERT_EQ(count.has_value(), c.units.has_value());
  if (!count) return;
  EXPECT_EQ(*count, 70 + c.units->size());
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8CheckRows, ::testing::ValuesIn(kUtf8CheckRows), RowNames());

}  // namespace
}  // namespace cliptee::test
