// A name as a message shows it on a terminal: each byte the terminal would act on as an escape.
#pragma once

#include <cstddef>

#include "app/os.h"

namespace cliptee {

// At the start of name[0..size): how many bytes a terminal of these
// controls shows as they are, and how many after them are to be escaped:
// the controls, and with Utf8 also each byte that starts no character (a
// terminal that is not quite UTF-8 would take a lone 0x9B as CSI).
struct NameRun {
  std::size_t shown;
  std::size_t escaped;
};
[[nodiscard]] NameRun NextRun(const char* name, std::size_t size, TerminalControls controls);

// A backslash and the byte's three octal digits, as C writes it: \033 for ESC.
inline constexpr std::size_t kEscapeSize = 4;
void EscapeByte(unsigned char byte, char (&out)[kEscapeSize]);

// Hands put(data, size) the pieces of the name as shown: the bytes that
// show as they are, and an escape for each other. A backslash stays as it
// is, as it separates folders on Windows: the escapes show a name safely,
// not spell it; a file or a pipe gets the bytes themselves.
template <typename Put>
void PutShownName(const char* name, std::size_t size, TerminalControls controls, Put put) {
  while (size > 0) {
    NameRun run = NextRun(name, size, controls);
    if (run.shown > 0) put(name, run.shown);
    name += run.shown;
    size -= run.shown;
    for (std::size_t i = 0; i < run.escaped; ++i) {
      char escape[kEscapeSize];
      EscapeByte(static_cast<unsigned char>(name[i]), escape);
      put(escape, kEscapeSize);
    }
    name += run.escaped;
    size -= run.escaped;
  }
}

}  // namespace cliptee
