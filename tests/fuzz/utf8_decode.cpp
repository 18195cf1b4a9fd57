// Fuzz target: the Unicode item's UTF-8 check, count and decode against a plain reference decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "check.h"
#include "clipboard/win32/utf8_to_utf16.h"

namespace {

// The well-formed byte sequences, row by row as the Unicode Standard's
// table 3-7 lists them: the first byte's range, the second's, and the
// sequence's length; every further byte is 80..BF.
struct Row {
  std::uint8_t firstLow, firstHigh, secondLow, secondHigh;
  int length;
};
constexpr Row kWellFormed[] = {
    {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// One byte at a time, by the table; nullopt for a text that is not UTF-8.
std::optional<std::u16string> Reference(const std::uint8_t* data, std::size_t size) {
  std::u16string out;
  std::size_t i = 0;
  while (i < size) {
    const Row* row = nullptr;
    for (const Row& r : kWellFormed)
      if (data[i] >= r.firstLow && data[i] <= r.firstHigh) row = &r;
    if (row == nullptr || size - i < static_cast<std::size_t>(row->length)) return std::nullopt;
    if (row->length > 1 && (data[i + 1] < row->secondLow || data[i + 1] > row->secondHigh))
      return std::nullopt;
    for (int k = 2; k < row->length; ++k)
      if (data[i + k] < 0x80 || data[i + k] > 0xBF) return std::nullopt;
    // The lead byte's payload, then six bits from each further byte.
    static const std::uint32_t kLeadBase[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    std::uint32_t cp = data[i] - kLeadBase[row->length];
    for (int k = 1; k < row->length; ++k) cp = cp * 64 + (data[i + k] - 0x80);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD800 + (cp - 0x10000) / 0x400);
      out += static_cast<char16_t>(0xDC00 + (cp - 0x10000) % 0x400);
    }
    i += static_cast<std::size_t>(row->length);
  }
  return out;
}

// A heap block of exactly units units, so that AddressSanitizer sees a
// write past it.
std::unique_ptr<char16_t[]> Units(std::size_t units) {
  return std::unique_ptr<char16_t[]>(new char16_t[units]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);

  bool bom = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  FUZZ_CHECK(cliptee::Utf8BomSize(text, size) == (bom ? 3u : 0u), "size %zu", size);

  std::optional<std::u16string> expected = Reference(data, size);
  std::optional<std::size_t> units = cliptee::Utf16UnitsOfUtf8(text, size);
  FUZZ_CHECK(units.has_value() == expected.has_value(), "well-formed: %d, reference: %d",
             units.has_value(), expected.has_value());

  if (expected) {
    FUZZ_CHECK(*units == expected->size(), "%zu units, reference %zu", *units,
               expected->size());
    auto out = Units(*units);
    std::size_t written = cliptee::DecodeUtf8(text, size, out.get(), *units);
    FUZZ_CHECK(written == *units, "wrote %zu of %zu", written, *units);
    FUZZ_CHECK(std::memcmp(out.get(), expected->data(), written * sizeof(char16_t)) == 0,
               "the units differ from the reference");
    // Too little free space: it stops within it, on a whole code point.
    if (*units > 0) {
      auto short_out = Units(*units - 1);
      written = cliptee::DecodeUtf8(text, size, short_out.get(), *units - 1);
      FUZZ_CHECK(written <= *units - 1 && written + 2 >= *units, "wrote %zu into %zu", written,
                 *units - 1);
      FUZZ_CHECK(std::memcmp(short_out.get(), expected->data(), written * sizeof(char16_t)) == 0,
                 "the units in too little free space differ from the reference");
    }
  }

  // Whatever the bytes, the decode stays within the text and the free space: one
  // unit per byte is the most any text needs, and the first byte sets a
  // smaller free space too.
  auto bound = Units(size);
  FUZZ_CHECK(cliptee::DecodeUtf8(text, size, bound.get(), size) <= size, "past the bound");
  std::size_t freeSpace = size > 0 ? data[0] % (size + 1) : 0;
  auto small = Units(freeSpace);
  FUZZ_CHECK(cliptee::DecodeUtf8(text, size, small.get(), freeSpace) <= freeSpace, "past the free space");
  return 0;
}
