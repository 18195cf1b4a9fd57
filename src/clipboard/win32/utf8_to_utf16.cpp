// UTF-8 to UTF-16 for the Unicode item, with runs of ASCII taken sixteen (or eight) bytes at a time.
#include "clipboard/win32/utf8_to_utf16.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/byte_words.h"

namespace cliptee {
namespace {

// How many of the bytes p[0..size) before the first one above 0x7F there are.
std::size_t AsciiRun(const char* p, std::size_t size) {
  std::size_t done = 0;
#if defined(__SSE2__)
  // Four chunks a step while they are all ASCII: one mask for 64 bytes.
  while (size - done >= 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(LoadChunk(p + done), LoadChunk(p + done + 16)),
                               _mm_or_si128(LoadChunk(p + done + 32), LoadChunk(p + done + 48)));
    if (ChunkMarks(any) != 0) break;
    done += 64;
  }
  while (size - done >= 16) {
    unsigned marks = ChunkMarks(LoadChunk(p + done));
    if (marks != 0) return done + static_cast<std::size_t>(std::countr_zero(marks));
    done += 16;
  }
#else
  while (size - done >= 8) {
    std::uint64_t high = LoadWord(p + done) & 0x8080808080808080u;
    if (high != 0) return done + (static_cast<std::size_t>(std::countr_zero(high)) >> 3);
    done += 8;
  }
#endif
  while (done < size && static_cast<unsigned char>(p[done]) < 0x80) ++done;
  return done;
}

// Widens the ASCII bytes p[0..size) to as many units.
void WidenAscii(const char* p, std::size_t size, char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; size - i >= 16; i += 16) {
    __m128i chunk = LoadChunk(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
  }
#endif
  for (; i < size; ++i) out[i] = static_cast<unsigned char>(p[i]);
}

bool Continues(unsigned char b) { return (b & 0xC0) == 0x80; }

// One sequence of two to four bytes at p, whose first byte is above 0x7F,
// with left bytes from p on; length 0 when it is not well-formed (RFC 3629,
// section 4): a lead byte that starts no sequence (a continuation byte, C0
// and C1, which could only start overlong forms, F5 to FF, which start
// code points above U+10FFFF), a sequence cut short or with a byte that
// does not continue it, an overlong form, a surrogate, or a code point
// above U+10FFFF.
struct Sequence {
  std::size_t length;
  char32_t c;
};

Sequence NextSequence(const unsigned char* p, std::size_t left, bool surrogates = false) {
  constexpr Sequence kIllFormed = {0, 0};
  unsigned char b = p[0];
  if (b < 0xC2) return kIllFormed;
  if (b < 0xE0) {
    if (left < 2 || !Continues(p[1])) return kIllFormed;
    return {2, static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F))};
  }
  if (b < 0xF0) {
    if (left < 3 || !Continues(p[1]) || !Continues(p[2])) return kIllFormed;
    char32_t c = (b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (c < 0x800 || (!surrogates && c >= 0xD800 && c <= 0xDFFF)) return kIllFormed;
    return {3, c};
  }
  if (b < 0xF5) {
    if (left < 4 || !Continues(p[1]) || !Continues(p[2]) || !Continues(p[3])) return kIllFormed;
    char32_t c = (b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return kIllFormed;
    return {4, c};
  }
  return kIllFormed;
}

}  // namespace

std::u16string Utf16OfHeldText(const char* text, std::size_t n) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::u16string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    if (bytes[i] < 0x80) {
      out += static_cast<char16_t>(bytes[i++]);
      continue;
    }
    Sequence sequence = NextSequence(bytes + i, n - i, true);
    // Never met in a text the decoder made: one unit for the byte.
    if (sequence.length == 0) sequence = {1, 0xFFFD};
    if (sequence.c <= 0xFFFF) {
      out += static_cast<char16_t>(sequence.c);
    } else {
      char32_t above = sequence.c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (above >> 10));
      out += static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    }
    i += sequence.length;
  }
  return out;
}

std::size_t Utf8BomSize(const char* text, std::size_t n) {
  return n >= kUtf8BomSize && std::memcmp(text, "\xEF\xBB\xBF", kUtf8BomSize) == 0
             ? kUtf8BomSize
             : 0;
}

std::optional<std::size_t> Utf16UnitsOfUtf8(const char* text, std::size_t n) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  std::size_t units = 0;
  while (i < n) {
    if (bytes[i] < 0x80) {
      std::size_t ascii = AsciiRun(text + i, n - i);
      i += ascii;
      units += ascii;
      continue;
    }
    Sequence sequence = NextSequence(bytes + i, n - i);
    if (sequence.length == 0) return std::nullopt;
    i += sequence.length;
    // Above U+FFFF a code point takes a surrogate pair.
    units += sequence.c > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::size_t DecodeUtf8(const char* text, std::size_t n, char16_t* out, std::size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n && o < capacity) {
    if (bytes[i] < 0x80) {
      std::size_t ascii = AsciiRun(text + i, n - i < capacity - o ? n - i : capacity - o);
      WidenAscii(text + i, ascii, out + o);
      i += ascii;
      o += ascii;
      continue;
    }
    Sequence sequence = NextSequence(bytes + i, n - i);
    // Never met in a well-formed text: one unit for the byte, so that the
    // loop moves on within the text.
    if (sequence.length == 0) sequence = {1, 0xFFFD};
    if (sequence.c <= 0xFFFF) {
      out[o++] = static_cast<char16_t>(sequence.c);
    } else {
      if (capacity - o < 2) break;
      char32_t above = sequence.c - 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (above >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    }
    i += sequence.length;
  }
  return o;
}

}  // namespace cliptee
