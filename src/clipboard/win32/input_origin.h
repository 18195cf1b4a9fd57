// Where the text's bytes came from, as far as their code page goes: noted by the frame, asked by the clipboard.
#pragma once

#include <vector>

#include "common/text_form.h"

namespace cliptee {

// The frame notes a read that the console served: typed bytes come in the
// console's input code page, which need not be the ANSI one. It notes too
// where each input begins in the text and the form it came in; a text
// with none noted is bytes from its start.
struct InputOrigin {
  bool consoleRead = false;
  std::vector<TextStretch> stretches;
};

}  // namespace cliptee
