// The form of an input from its first bytes, and UTF-16 decoded to UTF-8 as it is read.
#include "app/input_form.h"

#include "common/wtf8.h"

namespace cliptee {
namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

InputStart DetectInputForm(const char* first, std::size_t size) {
  if (size < 2) return {TextForm::Bytes, 0};
  auto b0 = static_cast<unsigned char>(first[0]);
  auto b1 = static_cast<unsigned char>(first[1]);
  if (b0 == 0xFF && b1 == 0xFE) return {TextForm::Utf16Le, 2};
  if (b0 == 0xFE && b1 == 0xFF) return {TextForm::Utf16Be, 2};
  // Example: "A\0B\0" gives b0 0x41 and b1 0, so UTF-16LE with no mark to skip; a leading NUL, or
  // a first byte of 0x80 or above, stays bytes.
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
      // A unit's first byte that ends a read waits in byte_, to be joined with the next read's
      // first byte.
      if (p == end) {
        byte_ = first;
        hasByte_ = true;
        break;
      }
    }
    unsigned char second = *p++;
    // Bytes FF 00 make 0x00FF little-endian and 0xFF00 big-endian.
    auto unit = static_cast<char16_t>(bigEndian_ ? first << 8 | second : second << 8 | first);
    if (high_ != 0) {
      char16_t high = high_;
      high_ = 0;
      if (IsLowSurrogate(unit)) {
        const char16_t pair[2] = {high, unit};
        o += EncodeWtf8(pair, 2, o);
        continue;
      }
      // The held first surrogate got no second one, so it is written alone; unit is then taken
      // below as any unit would be.
      o += EncodeWtf8(&high, 1, o);
    }
    if (IsHighSurrogate(unit)) {
      high_ = unit;
      continue;
    }
    o += EncodeWtf8(&unit, 1, o);
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Utf16Decoder::Finish(char* out) {
  std::size_t n = 0;
  constexpr char16_t kReplacement = 0xFFFD;
  // A held surrogate goes first, and n places the replacement after it.
  if (high_ != 0) n += EncodeWtf8(&high_, 1, out);
  if (hasByte_) n += EncodeWtf8(&kReplacement, 1, out + n);
  high_ = 0;
  hasByte_ = false;
  return n;
}

}  // namespace cliptee
