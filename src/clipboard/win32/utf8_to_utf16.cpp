// UTF-8 to UTF-16 for the Unicode item, with ASCII taken sixteen (or eight) bytes at a time.
#include "clipboard/win32/utf8_to_utf16.h"

#include <cstdint>
#include <cstring>

#include "app/byte_words.h"

namespace cliptee {
namespace {

// How many bytes from p on are ASCII, counted in whole chunks of sixteen
// (eight without SSE2) and at most size: the bytes after the last whole
// chunk, and the chunk that holds the first byte above 0x7F, are left to
// the byte-at-a-time loop.
std::size_t AsciiChunks(const char* p, std::size_t size) {
  std::size_t done = 0;
#if defined(__SSE2__)
  // Four chunks a step while they are all ASCII: one mask for 64 bytes.
  while (size - done >= 64) {
    __m128i any = _mm_or_si128(_mm_or_si128(LoadChunk(p + done), LoadChunk(p + done + 16)),
                               _mm_or_si128(LoadChunk(p + done + 32), LoadChunk(p + done + 48)));
    if (ChunkMarks(any) != 0) break;
    done += 64;
  }
  while (size - done >= 16 && ChunkMarks(LoadChunk(p + done)) == 0) done += 16;
#else
  while (size - done >= 8 && (LoadWord(p + done) & 0x8080808080808080u) == 0) done += 8;
#endif
  return done;
}

// Widens the ASCII bytes p[0..size), size a multiple of the chunk, to units.
void WidenAscii(const char* p, std::size_t size, char16_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < size; i += 16) {
    __m128i chunk = LoadChunk(p + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
  }
#else
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(p[i]);
#endif
}

// The length of the sequence that lead byte b starts, as far as its bits
// tell: 1 for ASCII, 0 for a byte that starts none (a continuation byte,
// C0 and C1, which could only start overlong forms, and F5 to FF, above
// U+10FFFF).
std::size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if (b < 0xC2) return 0;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 0;
}

// The smallest code point that needs a sequence of each length; anything
// below it is an overlong form.
constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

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
    std::size_t ascii = AsciiChunks(text + i, n - i);
    i += ascii;
    units += ascii;
    if (i == n) break;
    std::size_t length = SequenceLength(bytes[i]);
    if (length == 0 || n - i < length) return std::nullopt;
    if (length == 1) {
      ++i;
      ++units;
      continue;
    }
    char32_t c = bytes[i] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (bytes[i + k] & 0x3F);
    }
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return std::nullopt;
    i += length;
    // Above U+FFFF a code point takes a surrogate pair.
    units += length == 4 ? 2 : 1;
  }
  return units;
}

std::size_t DecodeUtf8(const char* text, std::size_t n, char16_t* out, std::size_t capacity) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < n && o < capacity) {
    std::size_t ascii = AsciiChunks(text + i, n - i < capacity - o ? n - i : capacity - o);
    WidenAscii(text + i, ascii, out + o);
    i += ascii;
    o += ascii;
    if (i == n || o == capacity) break;
    std::size_t length = SequenceLength(bytes[i]);
    // Never met in a well-formed text; taken as one unit so that the loop
    // moves on and stays within the text.
    if (length == 0) length = 1;
    if (n - i < length) break;
    char32_t c = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (bytes[i + k] & 0x3F);
    i += length;
    if (c < 0x10000) {
      out[o++] = static_cast<char16_t>(c);
      continue;
    }
    if (capacity - o < 2) break;
    c -= 0x10000;
    out[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
    out[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
  return o;
}

}  // namespace cliptee
