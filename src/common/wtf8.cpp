// UTF-16 units to UTF-8 bytes with lone surrogates kept, and back.
#include "common/wtf8.h"

namespace cliptee {
namespace {

bool IsHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool Continues(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point at units[i], a pair counted as one; its width in units.
template <typename Unit>
char32_t CodePointAt(const Unit* units, std::size_t n, std::size_t i, std::size_t& width) {
  char32_t u = static_cast<char32_t>(units[i]);
  width = 1;
  if (IsHigh(u) && i + 1 < n && IsLow(static_cast<char32_t>(units[i + 1]))) {
    width = 2;
    return 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00);
  }
  return u;
}

std::size_t BytesOf(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

Wtf8Character FirstCharacter(const char* text, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  if (n == 0) return {0, 0};
  unsigned char b = p[0];
  if (b < 0x80) return {1, b};
  std::size_t length = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                       : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (length == 0 || n < length) return {0, 0};
  char32_t c = b & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!Continues(p[i])) return {0, 0};
    c = c << 6 | (p[i] & 0x3F);
  }
  // The shortest form only: two bytes start at 0x80, three at 0x800, four at 0x10000.
  if (BytesOf(c) != length || c > 0x10FFFF) return {0, 0};
  return {length, c};
}

template <typename Unit>
std::size_t Wtf8Size(const Unit* units, std::size_t n) {
  std::size_t size = 0;
  for (std::size_t i = 0, width = 0; i < n; i += width)
    size += BytesOf(CodePointAt(units, n, i, width));
  return size;
}

template <typename Unit>
std::size_t EncodeWtf8(const Unit* units, std::size_t n, char* out) {
  char* start = out;
  for (std::size_t i = 0, width = 0; i < n; i += width) {
    char32_t c = CodePointAt(units, n, i, width);
    std::size_t length = BytesOf(c);
    if (length == 1) {
      *out++ = static_cast<char>(c);
      continue;
    }
    static constexpr unsigned char kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (std::size_t k = length; k-- > 1;) {
      out[k] = static_cast<char>(0x80 | (c & 0x3F));
      c >>= 6;
    }
    out[0] = static_cast<char>(kLead[length] | c);
    out += length;
  }
  return static_cast<std::size_t>(out - start);
}

template <typename Unit>
std::optional<std::size_t> DecodeWtf8(const char* text, std::size_t n, Unit* out) {
  std::size_t units = 0;
  bool afterHigh = false;  // the last sequence was a lone high surrogate
  for (std::size_t i = 0; i < n;) {
    Wtf8Character s = FirstCharacter(text + i, n - i);
    if (s.length == 0) return std::nullopt;
    // A pair written as two surrogates has a form of its own, four bytes:
    // taking both would give two byte strings for one name.
    if (afterHigh && IsLow(s.c)) return std::nullopt;
    afterHigh = IsHigh(s.c);
    i += s.length;
    if (s.c <= 0xFFFF) {
      if (out != nullptr) out[units] = static_cast<Unit>(s.c);
      ++units;
      continue;
    }
    if (out != nullptr) {
      out[units] = static_cast<Unit>(0xD800 + ((s.c - 0x10000) >> 10));
      out[units + 1] = static_cast<Unit>(0xDC00 + ((s.c - 0x10000) & 0x3FF));
    }
    units += 2;
  }
  return units;
}

std::size_t Wtf8Piece(const char* text, std::size_t n, std::size_t freeSpace) {
  if (n <= freeSpace) return n;
  std::size_t end = freeSpace;
  while (end > 0 && Continues(static_cast<unsigned char>(text[end]))) --end;
  // A run of continuation bytes as long as the free space: no character starts
  // in it, and the bytes go as they are.
  return end > 0 ? end : freeSpace;
}

template std::size_t Wtf8Size(const char16_t*, std::size_t);
template std::size_t Wtf8Size(const wchar_t*, std::size_t);
template std::size_t EncodeWtf8(const char16_t*, std::size_t, char*);
template std::size_t EncodeWtf8(const wchar_t*, std::size_t, char*);
template std::optional<std::size_t> DecodeWtf8(const char*, std::size_t, char16_t*);
template std::optional<std::size_t> DecodeWtf8(const char*, std::size_t, wchar_t*);

}  // namespace cliptee
