// How an input's bytes are taken: as they are, or as UTF-16 text decoded to UTF-8.
#pragma once

#include <cstddef>

#include "common/text_form.h"

namespace cliptee {

// What the first bytes of an input say of it: its form, and how many of
// those bytes are a byte-order mark, which is no text.
struct InputStart {
  TextForm form;
  std::size_t markSize;
};

// Needs the input's first two bytes (fewer only at its end). FF FE is
// UTF-16LE and FE FF UTF-16BE, each with its mark; an ASCII character other
// than NUL followed by 00 is UTF-16LE without one, as cmd /u writes it;
// anything else is bytes.
[[nodiscard]] InputStart DetectInputForm(const char* first, std::size_t size);

// UTF-16 to UTF-8, fed as the reads come, so that a unit or a surrogate pair
// split between two reads is joined. A surrogate without its partner is
// kept, as the three bytes its code point would take (ED A0 80 to ED BF BF),
// so that the text keeps every unit the input had.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool bigEndian) : bigEndian_(bigEndian) {}

  // The most bytes Decode writes for size bytes fed: three for each unit,
  // the units held back from before included.
  static constexpr std::size_t MostOut(std::size_t size) { return 3 * ((size + 3) / 2); }
  // Decodes what is held back from before and in[0..size) into out, which
  // has free space for MostOut(size); returns how many bytes it wrote. A unit's
  // lone first byte and a first surrogate wait for what follows them.
  [[nodiscard]] std::size_t Decode(const char* in, std::size_t size, char* out);
  // At the input's end, what was held back, into out with free space for 6
  // bytes: a lone first surrogate as itself, a lone byte as U+FFFD.
  [[nodiscard]] std::size_t Finish(char* out);

 private:
  bool bigEndian_;
  bool hasByte_ = false;  // the first byte of a unit, its second yet to come
  unsigned char byte_ = 0;
  char16_t high_ = 0;  // a first surrogate whose second is yet to come; 0 for none
};

}  // namespace cliptee
