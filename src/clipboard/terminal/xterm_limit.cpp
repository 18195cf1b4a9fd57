// Reading XTERM_VERSION: which xterm, and so the longest control string it takes.
#include "clipboard/terminal/xterm_limit.h"

#include <cstring>

namespace cliptee {
namespace {

constexpr char kPrefix[] = "XTerm(";
constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
// Past any patch number xterm has had; more digits are no version of its.
constexpr std::size_t kMostDigits = 6;

}  // namespace

std::size_t XtermStringLimit(const char* version) {
  if (version == nullptr || std::strncmp(version, kPrefix, kPrefixSize) != 0) return 0;
  const char* digits = version + kPrefixSize;
  std::size_t count = std::strspn(digits, "0123456789");
  if (count == 0 || count > kMostDigits || std::strcmp(digits + count, ")") != 0) return 0;
  unsigned patch = 0;
  for (std::size_t i = 0; i < count; ++i) patch = patch * 10 + static_cast<unsigned>(digits[i] - '0');
  return patch >= kXtermFirstStringLimit ? kXtermStringLimit : 0;
}

}  // namespace cliptee
