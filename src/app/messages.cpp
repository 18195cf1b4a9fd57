// Composing a message line so that it goes out in one write.
#include "app/messages.h"

#include <cstring>

namespace cliptee {
namespace {

struct Part {
  const char* data;
  std::size_t size;
};

void WriteParts(Os& os, TextOutput& flushFirst, const Part* parts, std::size_t count) {
  flushFirst.Flush();
  Handle err = os.StdErr();
  const char* end = os.InTextMode(err) ? "\r\n" : "\n";
  std::size_t endSize = std::strlen(end);
  char line[1024];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) used += parts[i].size;
  if (used + endSize > sizeof line) {
    // A very long file name: the same bytes in several writes.
    for (std::size_t i = 0; i < count; ++i) os.Write(err, parts[i].data, parts[i].size);
    os.Write(err, end, endSize);
    return;
  }
  used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(line + used, parts[i].data, parts[i].size);
    used += parts[i].size;
  }
  std::memcpy(line + used, end, endSize);
  os.Write(err, line, used + endSize);
}

}  // namespace

void WriteErrorLine(Os& os, TextOutput& flushFirst, const char* head, std::size_t headSize,
                    const char* tail) {
  const Part parts[] = {{head, headSize}, {tail, std::strlen(tail)}};
  WriteParts(os, flushFirst, parts, 2);
}

void WriteErrorLine(Os& os, TextOutput& flushFirst, std::initializer_list<const char*> parts) {
  Part sized[8];
  std::size_t count = 0;
  for (const char* part : parts) {
    if (count == sizeof sized / sizeof sized[0]) break;
    sized[count++] = {part, std::strlen(part)};
  }
  WriteParts(os, flushFirst, sized, count);
}

}  // namespace cliptee
