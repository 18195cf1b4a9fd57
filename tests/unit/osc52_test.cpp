// The terminal clipboard's sequence: its bytes, decoded back, and screen's pieces.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "clipboard/terminal/osc52.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

std::string Build(Osc52Framing framing, const std::string& text) {
  std::string out(Osc52Size(framing, text.size()), '\x7f');
  BuildOsc52(framing, text.data(), text.size(), out.data());
  return out;
}

// Decoded the slow way, by searching the alphabet, so that it shares nothing
// with the encoder.
std::string Decode(const std::string& base64) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : base64) {
    if (c == '=') break;
    std::size_t value = alphabet.find(c);
    if (value == std::string::npos) return "<not base64: " + std::string(1, c) + ">";
    bits = bits << 6 | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

struct TextCase {
  const char* name;
  std::string text;
  std::string base64;  // empty: not pinned, only decoded back
};

const TextCase kTexts[] = {
    {.name = "empty", .text = "", .base64 = ""},
    {.name = "one byte, two pads", .text = "a", .base64 = "YQ=="},
    {.name = "two bytes, one pad", .text = "ab", .base64 = "YWI="},
    {.name = "three bytes, none", .text = "abc", .base64 = "YWJj"},
    {.name = "lines", .text = "hello\nworld\n", .base64 = "aGVsbG8Kd29ybGQK"},
    {.name = "high bytes", .text = "\xff\xfe\x80\xe3\x81\x82", .base64 = "//6A44GC"},
    {.name = "every byte value", .text = [] {
       std::string all;
       for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
       return all;
     }(), .base64 = ""},
};

void PrintTo(const TextCase& row, std::ostream* os) { *os << row.name; }

class Osc52Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Osc52Texts, PlainSequenceCarriesTheBytes) {
  const TextCase& c = GetParam();
  std::string out = Build(Osc52Framing::Plain, c.text);
  ASSERT_EQ(out.substr(0, 7), "\x1b]52;c;");
  ASSERT_EQ(out.substr(out.size() - 2), "\x1b\\");
  std::string base64 = out.substr(7, out.size() - 9);
  // What a terminal collects: all between ESC ] and the closing ESC \.
  EXPECT_EQ(Osc52StringSize(c.text.size()), out.size() - 4);
  if (!c.base64.empty() || c.text.empty()) {
    EXPECT_EQ(base64, c.base64);
  }
  EXPECT_EQ(base64.size() % 4, 0u);
  EXPECT_EQ(Decode(base64), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, Osc52Texts, ::testing::ValuesIn(kTexts), RowNames());

// Screen: the plain sequence ended with BEL, cut into wrapped pieces of at
// most 760 bytes, whose concatenation is the sequence again.
class Osc52Sizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Osc52Sizes, ScreenPiecesRejoinToTheSequence) {
  const std::size_t size = GetParam();
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + 3);
  std::string out = Build(Osc52Framing::Screen, text);
  std::string joined;
  std::size_t at = 0;
  while (at < out.size()) {
    ASSERT_EQ(out.compare(at, 2, "\x1bP"), 0) << "no wrapper at " << at;
    std::size_t end = out.find("\x1b\\", at + 2);
    ASSERT_NE(end, std::string::npos);
    std::size_t piece = end - at - 2;
    EXPECT_GT(piece, 0u);
    EXPECT_LE(piece, kScreenPiece);
    // Every piece but the last is full, so that there are as few as can be.
    if (end + 2 < out.size()) {
      EXPECT_EQ(piece, kScreenPiece);
    }
    joined += out.substr(at + 2, piece);
    at = end + 2;
  }
  std::string plain = Build(Osc52Framing::Plain, text);
  EXPECT_EQ(joined, plain.substr(0, plain.size() - 2) + "\a");
}

INSTANTIATE_TEST_SUITE_P(Table, Osc52Sizes,
                         ::testing::Values(0u, 1u, 100u, 562u, 563u, 564u, 567u, 1140u, 100000u),
                         [](const auto& info) { return std::to_string(info.param) + "_bytes"; });

}  // namespace
}  // namespace cliptee::test
