// The form of an input from its first bytes, and UTF-16 decoded to UTF-8 as it is read.
#include "app/input_form.h"

namespace cliptee {
namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One code point, a lone surrogate among them, as UTF-8 (RFC 3629, section 3).
std::size_t PutCodePoint(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

std::size_t Utf8OfUnits(const char16_t* units, std::size_t n, char* out) {
  char* o = out;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(units[i + 1])) {
      o += PutCodePoint(0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00), o);
      continue;
    }
    o += PutCodePoint(u, o);
  }
  return static_cast<std::size_t>(o - out);
}

InputStart DetectInputForm(const char* first, std::size_t size) {
  if (size < 2) return {TextForm::Bytes, 0};
  auto b0 = static_cast<unsigned char>(first[0]);
  auto b1 = static_cast<unsigned char>(first[1]);
  if (b0 == 0xFF && b1 == 0xFE) return {TextForm::Utf16Le, 2};
  if (b0 == 0xFE && b1 == 0xFF) return {TextForm::Utf16Be, 2};
  if (b0 != 0 && b0 < 0x80 && b1 == 0) return {TextForm::Utf16Le, 0};
  return {TextForm::Bytes, 0};
}

std::size_t Utf16Decoder::Decode(const char* in, std::size_t size, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const unsigned char* end = p + size;
  char* o = out;
  while (p != end) {
    unsigned char first;
    if (hasByte_) {
      first = byte_;
      hasByte_ = false;
    } else {
      first = *p++;
      if (p == end) {
        byte_ = first;
        hasByte_ = true;
        break;
      }
    }
    unsigned char second = *p++;
    auto unit = static_cast<char16_t>(bigEndian_ ? first << 8 | second : second << 8 | first);
    if (high_ != 0) {
      char16_t high = high_;
      high_ = 0;
      if (IsLowSurrogate(unit)) {
        o += PutCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), o);
        continue;
      }
      o += PutCodePoint(high, o);
    }
    if (IsHighSurrogate(unit)) {
      high_ = unit;
      continue;
    }
    o += PutCodePoint(unit, o);
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Decoder::Finish(char* out) {
  std::size_t n = 0;
  if (high_ != 0) n += PutCodePoint(high_, out);
  if (hasByte_) n += PutCodePoint(0xFFFD, out + n);
  high_ = 0;
  hasByte_ = false;
  return n;
}

}  // namespace cliptee
