// The terminal clipboard's escape sequence (OSC 52) for a text, plain or wrapped for GNU screen.
#pragma once

#include <cstddef>

namespace cliptee {

enum class Osc52Framing {
  // ESC ] 52 ; c ; BASE64 ESC \ : what a terminal (or tmux) reads.
  Plain,
  // The same sequence, ended with BEL, cut into pieces of at most
  // kScreenPiece bytes, each wrapped as ESC P ... ESC \ : screen passes a
  // device control string to the outer terminal whole, but drops one over
  // 768 bytes, and an ST inside would end the wrapper.
  Screen,
};

inline constexpr std::size_t kScreenPiece = 760;

// The bytes the sequence for n bytes of text takes.
std::size_t Osc52Size(Osc52Framing framing, std::size_t n);

// The bytes of the string a terminal collects for n bytes of text, from
// "52;" to the last base64 byte, in either framing: what its limits count.
std::size_t Osc52StringSize(std::size_t n);

// Writes the sequence for text[0..n) to out, which holds Osc52Size bytes.
// The selection is always c, the clipboard: an empty one means different
// things to different terminals.
void BuildOsc52(Osc52Framing framing, const char* text, std::size_t n, char* out);

}  // namespace cliptee
