// Command-line splitting: blanks, quoted stretches, backslash-quote, lead bytes.
#include "frame/split_command_line.h"

#include <cstring>

namespace cliptee {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

}  // namespace

LeadByteTable MakeLeadByteTable(unsigned maxCharSize, const unsigned char ranges[12]) {
  LeadByteTable table;
  if (maxCharSize <= 1) return table;
  for (int i = 0; i + 1 < 12 && (ranges[i] != 0 || ranges[i + 1] != 0); i += 2)
    for (unsigned b = ranges[i]; b <= ranges[i + 1]; ++b) table.lead[b] = true;
  return table;
}

const char* SkipProgramName(const char* line) {
  const char* p = SkipBlanks(line);
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    return close != nullptr ? close + 1 : p + std::strlen(p);
  }
  while (*p != '\0' && !IsBlank(*p)) ++p;
  return p;
}

std::size_t SplitBlockSize(const char* line) { return std::strlen(SkipProgramName(line)) + 1; }

std::size_t SplitCommandLine(const char* line, const LeadByteTable& table, char* block,
                             const char** entries) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(SkipProgramName(line));
  char* out = block;
  std::size_t count = 0;
  for (;;) {
    while (IsBlank(static_cast<char>(*p))) ++p;
    if (*p == '\0') break;
    if (entries != nullptr) entries[count] = out;
    ++count;
    bool quoted = false;
    while (*p != '\0' && (quoted || !IsBlank(static_cast<char>(*p)))) {
      if (table.lead[*p] && p[1] != '\0') {
        // The second byte of a pair is never a blank, a quote or a backslash.
        *out++ = static_cast<char>(*p++);
        *out++ = static_cast<char>(*p++);
      } else if (*p == '\\' && p[1] == '"') {
        *out++ = '"';
        p += 2;
      } else if (*p == '"') {
        quoted = !quoted;
        ++p;
      } else {
        *out++ = static_cast<char>(*p++);
      }
    }
    *out++ = '\0';
  }
  return count;
}

}  // namespace cliptee
