// The xterm around this run, known by XTERM_VERSION: the longest control string it takes.
#pragma once

#include <cstddef>

namespace cliptee {

// xterm from patch 386 on collects a control string (OSC, DCS, ...) only up
// to its maxStringParse resource, and ignores a longer one whole without a
// word (xterm(1), maxStringParse). Its default is 600000 bytes in an xterm
// built with sixel or ReGIS graphics, as Debian builds it; earlier xterms
// took a string of any length.
inline constexpr unsigned kXtermFirstStringLimit = 386;
inline constexpr std::size_t kXtermStringLimit = 600000;

// The most bytes an OSC string (from "52;" to its last base64 byte) may hold
// in the xterm that version names, as xterm sets XTERM_VERSION in all it
// starts ("XTerm(398)"), tmux and screen passing it on; 0 where none is
// known: no value, an earlier xterm, or a value of another form.
[[nodiscard]] std::size_t XtermStringLimit(const char* version);

}  // namespace cliptee
