// Composing a message line so that it goes out in one write.
#include "app/messages.h"

#include <cstring>

namespace cliptee {

void WriteErrorLine(Os& os, TextOutput& flushFirst, const char* head, std::size_t headSize,
                    const char* tail) {
  flushFirst.Flush();
  Handle err = os.StdErr();
  const char* end = os.InTextMode(err) ? "\r\n" : "\n";
  std::size_t tailSize = std::strlen(tail);
  std::size_t endSize = std::strlen(end);
  char line[1024];
  if (headSize + tailSize + endSize > sizeof line) {
    // A very long file name: the same bytes in three writes.
    os.Write(err, head, headSize);
    os.Write(err, tail, tailSize);
    os.Write(err, end, endSize);
    return;
  }
  std::memcpy(line, head, headSize);
  std::memcpy(line + headSize, tail, tailSize);
  std::memcpy(line + headSize + tailSize, end, endSize);
  os.Write(err, line, headSize + tailSize + endSize);
}

}  // namespace cliptee
