// Prefixing a full path past MAX_PATH (Win32 file naming, "Maximum Path Length Limitation").
#include "frame/long_path.h"

namespace cliptee {
namespace {

// Only a backslash counts, so a path with '/' in these places gets no prefix.
template <typename Unit>
bool IsSlash(Unit c) {
  return c == Unit('\\');
}

template <typename Unit>
bool IsLetter(Unit c) {
  return (c >= Unit('A') && c <= Unit('Z')) || (c >= Unit('a') && c <= Unit('z'));
}

// Widens each byte of the ASCII prefix to one unit, then copies rest and a NUL; the count returned
// leaves the NUL out.
template <typename Unit>
std::size_t Prefixed(const char* prefix, const Unit* rest, std::size_t length, Unit* out) {
  Unit* at = out;
  while (*prefix != '\0') *at++ = static_cast<Unit>(*prefix++);
  for (std::size_t i = 0; i < length; ++i) *at++ = rest[i];
  *at = Unit(0);
  return static_cast<std::size_t>(at - out);
}

}  // namespace

// The && stops at the first failed test, so a shorter NUL-terminated name is read no further than
// its NUL.
template <typename Unit>
bool IsVerbatimPath(const Unit* name) {
  return IsSlash(name[0]) && IsSlash(name[1]) && name[2] == Unit('?') && IsSlash(name[3]);
}

template <typename Unit>
std::size_t LongPathForm(const Unit* full, std::size_t length, Unit* out) {
  // A path of 259 units fits with its NUL and returns 0; one of 260 goes on. For a share, full + 1
  // drops one backslash that \\?\UNC replaces, so \\server\s (10 units) becomes \\?\UNC\server\s
  // (16 units).
  if (length + 1 <= kMaxPathUnits) return 0;
  // A drive's path: C:\...
  if (length >= 3 && IsLetter(full[0]) && full[1] == Unit(':') && IsSlash(full[2]))
    return Prefixed("\\\\?\\", full, length, out);
  // A share's: \\server\share\...; not \\?\ or \\.\, which name no share.
  if (length >= 3 && IsSlash(full[0]) && IsSlash(full[1]) && !IsSlash(full[2]) &&
      !((full[2] == Unit('?') || full[2] == Unit('.')) && (length == 3 || IsSlash(full[3]))))
    return Prefixed("\\\\?\\UNC", full + 1, length - 1, out);
  return 0;
}

template bool IsVerbatimPath(const char16_t*);
template bool IsVerbatimPath(const wchar_t*);
template std::size_t LongPathForm(const char16_t*, std::size_t, char16_t*);
template std::size_t LongPathForm(const wchar_t*, std::size_t, wchar_t*);

}  // namespace cliptee
