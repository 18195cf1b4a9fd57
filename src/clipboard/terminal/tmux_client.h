// tmux run against the server TMUX names: whether this terminal is one of its, and load-buffer.
#pragma once

#include <cstddef>

namespace cliptee {

enum class TmuxTerminal : unsigned char {
  InTmux,     // this terminal is one of its panes, or a client of it
  NotInTmux,  // the server answered, and this terminal is none of its
  Unknown,    // no answer (no tmux, a server gone, no time left)
};

// tty: this process's controlling terminal. TMUX is inherited by whatever a
// pane starts, an xterm started from inside tmux too, and may name a live
// server whose panes are elsewhere: only the server's own list tells.
[[nodiscard]] TmuxTerminal AskTmuxAbout(int tty);

// Runs tmux load-buffer -w - with the text on its standard input: true once
// it ended with status 0.
[[nodiscard]] bool LoadTmuxBuffer(const char* text, std::size_t n);

}  // namespace cliptee
