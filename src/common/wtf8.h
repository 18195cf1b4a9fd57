// UTF-16 units, lone surrogates too, as UTF-8 bytes and back: Windows names, UTF-16 input.
#pragma once

// No platform header: the unit tests build this on Linux.
#include <cstddef>
#include <optional>

namespace cliptee {

// A name from the system is UTF-16 units that need not be well-formed: a
// surrogate may stand without its partner, and the file system still tells
// such a name from every other. Its bytes here are UTF-8, except that a
// surrogate without its partner takes the three bytes a code point of its
// value would (the form known as WTF-8), so that the name comes back unit
// for unit and no other file is ever opened under it. Unit is char16_t, or
// wchar_t where the system's units are that.

// Bytes EncodeWtf8 writes for units[0..n).
template <typename Unit>
[[nodiscard]] std::size_t Wtf8Size(const Unit* units, std::size_t n);

// Writes the bytes of units[0..n) to out, which holds Wtf8Size of them, and
// returns their number.
template <typename Unit>
std::size_t EncodeWtf8(const Unit* units, std::size_t n, char* out);

// The units text[0..n) stands for, into out (at least n units) when not
// null, and their number; nullopt when the bytes are not such a form:
// anything but well-formed UTF-8 (RFC 3629, section 4) and lone surrogates,
// including two surrogates that could have been one character's four bytes.
template <typename Unit>
[[nodiscard]] std::optional<std::size_t> DecodeWtf8(const char* text, std::size_t n, Unit* out);

// The character at the start of text[0..n) (a lone surrogate counts as
// one): its code point and its length in bytes; length 0 where the bytes
// start no character's shortest form, are cut short or stand above U+10FFFF.
struct Wtf8Character {
  std::size_t length;
  char32_t c;
};
[[nodiscard]] Wtf8Character FirstCharacter(const char* text, std::size_t n);

// The longest start of text[0..n) of at most freeSpace bytes that ends where a
// character begins; text[0..n) itself when it fits.
[[nodiscard]] std::size_t Wtf8Piece(const char* text, std::size_t n, std::size_t freeSpace);

}  // namespace cliptee
