// Fuzz target: UTF-16 input decoded as its reads come, and what the Windows clipboard makes of the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/input_form.h"
#include "check.h"
#include "common/wtf8.h"
#include "clipboard/win32/utf8_to_utf16.h"

namespace {

// The decoder fed data[0..size) in one piece, then its end.
std::string InOnePiece(bool bigEndian, const char* data, std::size_t size) {
  cliptee::Utf16Decoder decoder(bigEndian);
  std::string out(cliptee::Utf16Decoder::MostOut(size) + 6, '\0');
  std::size_t n = decoder.Decode(data, size, out.data());
  FUZZ_CHECK(n <= cliptee::Utf16Decoder::MostOut(size), "wrote %zu for %zu bytes", n, size);
  n += decoder.Finish(out.data() + n);
  out.resize(n);
  return out;
}

}  // namespace

// The first byte: bit 0 the byte order, the rest a seed for where the
// reads are cut; the other bytes are the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  bool bigEndian = (data[0] & 1) != 0;
  std::uint32_t seed = data[0] >> 1;
  const char* in = reinterpret_cast<const char*>(data + 1);
  std::size_t n = size - 1;
  std::string whole = InOnePiece(bigEndian, in, n);

  // Cut anywhere, the same text; no piece writes more than MostOut says.
  cliptee::Utf16Decoder decoder(bigEndian);
  std::string cut;
  std::size_t at = 0;
  while (at < n) {
    seed = seed * 1103515245u + 12345u;
    std::size_t piece = 1 + (seed >> 16) % 7;
    if (piece > n - at) piece = n - at;
    std::string out(cliptee::Utf16Decoder::MostOut(piece), '\0');
    std::size_t wrote = decoder.Decode(in + at, piece, out.data());
    FUZZ_CHECK(wrote <= out.size(), "wrote %zu for %zu bytes", wrote, piece);
    cut.append(out.data(), wrote);
    at += piece;
  }
  char end[6];
  cut.append(end, decoder.Finish(end));
  FUZZ_CHECK(cut == whole, "cut into reads: %zu bytes, in one piece: %zu", cut.size(),
             whole.size());

  // Every unit comes back as it was: the clipboard's Unicode item gets the
  // input's units, a last odd byte as U+FFFD.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    auto a = static_cast<unsigned char>(in[i]);
    auto b = static_cast<unsigned char>(in[i + 1]);
    units += static_cast<char16_t>(bigEndian ? a << 8 | b : b << 8 | a);
  }
  std::string fromUnits(3 * units.size(), '\0');
  fromUnits.resize(cliptee::EncodeWtf8(units.data(), units.size(), fromUnits.data()));
  if (n % 2 == 1) units += u'\uFFFD';
  FUZZ_CHECK(cliptee::Utf16OfHeldText(whole.data(), whole.size()) == units,
             "the units of %zu bytes do not come back", n);
  // Typed units become the same UTF-8 as the same units read from a file.
  FUZZ_CHECK(whole.compare(0, fromUnits.size(), fromUnits) == 0, "typed units differ");
  return 0;
}
