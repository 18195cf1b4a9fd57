// Base64 and the framing of OSC 52 (xterm's control sequences, "Manipulate Selection Data").
#include "clipboard/terminal/osc52.h"

#include <cstring>

namespace cliptee {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kOpen[] = "\x1b]52;c;";
constexpr std::size_t kOpenSize = sizeof kOpen - 1;
constexpr char kStringEnd[] = "\x1b\\";
constexpr std::size_t kStringEndSize = sizeof kStringEnd - 1;
constexpr char kBell = '\a';
constexpr char kDeviceControl[] = "\x1bP";
constexpr std::size_t kDeviceControlSize = sizeof kDeviceControl - 1;

std::size_t Base64Size(std::size_t n) { return (n + 2) / 3 * 4; }

char* Base64(const char* text, std::size_t n, char* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  std::size_t whole = n / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3) {
    unsigned bits = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
    *out++ = kAlphabet[bits >> 18];
    *out++ = kAlphabet[bits >> 12 & 63];
    *out++ = kAlphabet[bits >> 6 & 63];
    *out++ = kAlphabet[bits & 63];
  }
  if (n - whole == 0) return out;
  unsigned bits = in[whole] << 16;
  if (n - whole == 2) bits |= in[whole + 1] << 8;
  *out++ = kAlphabet[bits >> 18];
  *out++ = kAlphabet[bits >> 12 & 63];
  *out++ = n - whole == 2 ? kAlphabet[bits >> 6 & 63] : '=';
  *out++ = '=';
  return out;
}

// The sequence that screen's pieces carry: ended with BEL.
std::size_t InnerSize(std::size_t n) { return kOpenSize + Base64Size(n) + 1; }

}  // namespace

// ESC ] opens the string; the rest of kOpen is in it.
std::size_t Osc52StringSize(std::size_t n) { return kOpenSize - 2 + Base64Size(n); }

std::size_t Osc52Size(Osc52Framing framing, std::size_t n) {
  if (framing == Osc52Framing::Plain) return kOpenSize + Base64Size(n) + kStringEndSize;
  std::size_t inner = InnerSize(n);
  std::size_t pieces = (inner + kScreenPiece - 1) / kScreenPiece;
  return inner + pieces * (kDeviceControlSize + kStringEndSize);
}

void BuildOsc52(Osc52Framing framing, const char* text, std::size_t n, char* out) {
  if (framing == Osc52Framing::Plain) {
    std::memcpy(out, kOpen, kOpenSize);
    char* end = Base64(text, n, out + kOpenSize);
    std::memcpy(end, kStringEnd, kStringEndSize);
    return;
  }
  // The inner sequence is built at the end of out and moved forward piece by
  // piece: each piece's wrapper takes free space only before what is still to move.
  std::size_t inner = InnerSize(n);
  std::size_t total = Osc52Size(framing, n);
  char* source = out + (total - inner);
  std::memcpy(source, kOpen, kOpenSize);
  *Base64(text, n, source + kOpenSize) = kBell;
  char* to = out;
  for (std::size_t done = 0; done < inner;) {
    std::size_t piece = inner - done < kScreenPiece ? inner - done : kScreenPiece;
    std::memcpy(to, kDeviceControl, kDeviceControlSize);
    std::memmove(to + kDeviceControlSize, source + done, piece);
    std::memcpy(to + kDeviceControlSize + piece, kStringEnd, kStringEndSize);
    to += kDeviceControlSize + piece + kStringEndSize;
    done += piece;
  }
}

}  // namespace cliptee
