// Splitting one Windows command-line string into arguments.
#pragma once

#include <cstddef>

namespace cliptee {

struct LeadByteTable {
  bool lead[256] = {};
};

// From a code page's maximum character size and its lead-byte ranges (pairs
// of first and last byte, ended by a pair of zeros or after 12 bytes).
LeadByteTable MakeLeadByteTable(unsigned maxCharSize, const unsigned char ranges[12]);

// The line after the program name, which the arguments are taken from.
const char* SkipProgramName(const char* line);

// Bytes SplitCommandLine needs for the entries of line: what follows the
// program name, plus one.
std::size_t SplitBlockSize(const char* line);

// Splits the arguments after the program name into block, one NUL-terminated
// entry after the other, and returns their number. block holds
// SplitBlockSize(line) bytes; entries, when not null, receives each entry's start.
std::size_t SplitCommandLine(const char* line, const LeadByteTable& table, char* block,
                             const char** entries);

}  // namespace cliptee
