// Command-line splitting: blanks, quoted stretches, backslash-quote, lead bytes.
#include "frame/split_command_line.h"

namespace cliptee {
namespace {

template <typename Unit>
bool IsBlank(Unit c) {
  return c == Unit(' ') || c == Unit('\t');
}

template <typename Unit>
const Unit* SkipBlanks(const Unit* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

template <typename Unit>
const Unit* EndOf(const Unit* p) {
  while (*p != Unit(0)) ++p;
  return p;
}

// The one splitting loop; isLead says whether a unit starts a pair that is
// copied as one.
template <typename Unit, typename IsLead>
std::size_t Split(const Unit* line, IsLead isLead, Unit* block, const Unit** entries) {
  // The program name follows its own rule, so splitting begins after it; a backslash there quotes
  // nothing.
  const Unit* p = SkipProgramName(line);
  Unit* out = block;
  std::size_t count = 0;
  for (;;) {
    p = SkipBlanks(p);
    if (*p == Unit(0)) break;
    // With entries null the block is still filled; only the starts go unrecorded.
    if (entries != nullptr) entries[count] = out;
    ++count;
    bool quoted = false;
    // Inside quotes a blank is copied; a quote left open runs the argument to the line's end.
    while (*p != Unit(0) && (quoted || !IsBlank(*p))) {
      // A lead byte right before the end is copied alone below, so the terminating NUL is never
      // swallowed.
      if (isLead(*p) && p[1] != Unit(0)) {
        // The second byte of a pair is never a blank, a quote or a backslash.
        *out++ = *p++;
        *out++ = *p++;
      } else if (*p == Unit('\\') && p[1] == Unit('"')) {
        *out++ = Unit('"');
        // Two units read, one written: a\"b gives a"b; a backslash before anything else is copied
        // as it is.
        p += 2;
      } else if (*p == Unit('"')) {
        // The quote itself is dropped: "a b"c gives the one argument a bc.
        quoted = !quoted;
        ++p;
      } else {
        *out++ = *p++;
      }
    }
    *out++ = Unit(0);
  }
  return count;
}

}  // namespace

LeadByteTable MakeLeadByteTable(unsigned maxCharSize, const unsigned char ranges[12]) {
  LeadByteTable table;
  if (maxCharSize <= 1) return table;
  // Pairs of first and last byte, both included: 0xA0, 0xA3, then zeros flags 0xA0 to 0xA3; a pair
  // whose first exceeds its last flags nothing.
  for (int i = 0; i + 1 < 12 && (ranges[i] != 0 || ranges[i + 1] != 0); i += 2)
    for (unsigned b = ranges[i]; b <= ranges[i + 1]; ++b) table.lead[b] = true;
  return table;
}

template <typename Unit>
const Unit* SkipProgramName(const Unit* line) {
  const Unit* p = SkipBlanks(line);
  // A quoted name ends at the next quote, with no backslash rule; an unclosed one takes the whole
  // line.
  if (*p == Unit('"')) {
    const Unit* close = p + 1;
    while (*close != Unit(0) && *close != Unit('"')) ++close;
    return *close == Unit('"') ? close + 1 : close;
  }
  while (*p != Unit(0) && !IsBlank(*p)) ++p;
  return p;
}

template <typename Unit>
std::size_t SplitBlockSize(const Unit* line) {
  const Unit* rest = SkipProgramName(line);
  // Each argument writes no more units than it reads, and its NUL takes the place of the blank
  // after it, or of the one unit added for the last.
  return static_cast<std::size_t>(EndOf(rest) - rest) + 1;
}

std::size_t SplitCommandLine(const char* line, const LeadByteTable& table, char* block,
                             const char** entries) {
  return Split(
      line, [&table](char c) { return table.lead[static_cast<unsigned char>(c)]; }, block,
      entries);
}

template <typename Unit>
std::size_t SplitWideCommandLine(const Unit* line, Unit* block,
                                 std::type_identity_t<const Unit*>* entries) {
  return Split(line, [](Unit) { return false; }, block, entries);
}

// The templates are defined here, so each unit type is instantiated explicitly.
template const char* SkipProgramName(const char*);
template const char16_t* SkipProgramName(const char16_t*);
template const wchar_t* SkipProgramName(const wchar_t*);
template std::size_t SplitBlockSize(const char*);
template std::size_t SplitBlockSize(const char16_t*);
template std::size_t SplitBlockSize(const wchar_t*);
template std::size_t SplitWideCommandLine(const char16_t*, char16_t*, const char16_t**);
template std::size_t SplitWideCommandLine(const wchar_t*, wchar_t*, const wchar_t**);

}  // namespace cliptee
