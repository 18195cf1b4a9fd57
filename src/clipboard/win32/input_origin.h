// Where the text's inputs begin and the form each came in: noted by the frame, asked by the clipboard.
#pragma once

#include <vector>

#include "common/text_form.h"

namespace cliptee {

// The frame notes where each input begins in the text and the form it came
// in; a text with none noted is bytes from its start.
struct InputOrigin {
  std::vector<TextStretch> stretches;
};

}  // namespace cliptee
