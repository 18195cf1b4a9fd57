// Splitting one Windows command-line string into arguments.
#pragma once

#include <cstddef>
#include <type_traits>

namespace cliptee {

struct LeadByteTable {
  bool lead[256] = {};
};

// From a code page's maximum character size and its lead-byte ranges (pairs
// of first and last byte, ended by a pair of zeros or after 12 bytes).
LeadByteTable MakeLeadByteTable(unsigned maxCharSize, const unsigned char ranges[12]);

// The same rules for a line of bytes in the ANSI code page (char) and for
// one of UTF-16 units (char16_t, and wchar_t where that is what the system
// takes): blanks, quoted stretches, backslash-quote. Only bytes have lead
// bytes; a UTF-16 unit never pairs with the one after it, and a surrogate
// is never a blank, a quote or a backslash.

// The line after the program name, which the arguments are taken from.
template <typename Unit>
const Unit* SkipProgramName(const Unit* line);

// Units SplitCommandLine needs for the entries of line: what follows the
// program name, plus one.
template <typename Unit>
std::size_t SplitBlockSize(const Unit* line);

// Splits the arguments after the program name into block, one NUL-terminated
// entry after the other, and returns their number. block holds
// SplitBlockSize(line) units; entries, when not null, receives each entry's start.
std::size_t SplitCommandLine(const char* line, const LeadByteTable& table, char* block,
                             const char** entries);
template <typename Unit>
std::size_t SplitWideCommandLine(const Unit* line, Unit* block,
                                 std::type_identity_t<const Unit*>* entries);

}  // namespace cliptee
