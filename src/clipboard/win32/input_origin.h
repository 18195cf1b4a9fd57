// Where the text's bytes came from, as far as their code page goes: noted by the frame, asked by the clipboard.
#pragma once

namespace cliptee {

// The frame notes a read that the console served: typed bytes come in the
// console's input code page, which need not be the ANSI one.
struct InputOrigin {
  bool consoleRead = false;
};

}  // namespace cliptee
