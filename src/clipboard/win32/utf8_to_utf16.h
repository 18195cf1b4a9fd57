// UTF-8 to UTF-16 for the Windows clipboard's Unicode item: the check, the count, the decode.
#pragma once

// No platform header: the fuzz targets build this on Linux.
#include <cstddef>
#include <optional>
#include <string>

namespace cliptee {

// The UTF-8 byte-order mark, EF BB BF.
inline constexpr std::size_t kUtf8BomSize = 3;

// kUtf8BomSize when text[0..n) begins with the UTF-8 byte-order mark, else 0.
[[nodiscard]] std::size_t Utf8BomSize(const char* text, std::size_t n);

// The number of UTF-16 units text[0..n) decodes to when it is well-formed
// UTF-8 (RFC 3629, section 4: no overlong form, no surrogate, nothing above
// U+10FFFF, no sequence cut short); nullopt when it is not.
[[nodiscard]] std::optional<std::size_t> Utf16UnitsOfUtf8(const char* text, std::size_t n);

// Decodes text[0..n), which Utf16UnitsOfUtf8 found well-formed, into out as
// UTF-16 units in the machine's byte order (little-endian on Windows), and
// returns how many it wrote: Utf16UnitsOfUtf8's count when capacity holds
// them. It never writes more than capacity units nor reads past text[n - 1],
// whatever the bytes are; of a text that is not well-formed, what it writes
// is unspecified.
[[nodiscard]] std::size_t DecodeUtf8(const char* text, std::size_t n, char16_t* out,
                                     std::size_t capacity);

// The UTF-16 units of the text that a UTF-16 or typed input left in the
// collected text: UTF-8 in which a surrogate without its partner stands as
// the three bytes of its code point, given back as that one unit, so that
// every unit of the input comes back as it was.
[[nodiscard]] std::u16string Utf16OfHeldText(const char* text, std::size_t n);

}  // namespace cliptee
