// Reading one input line by line into the text, with the echo.
#pragma once

#include "app/options.h"
#include "app/os.h"
#include "app/text_buffer.h"
#include "app/text_input.h"
#include "app/text_output.h"

namespace cliptee {

// Reads input to its end, appending each line to text as the blank-line mode
// says and echoing it to echo unless options.noEcho. A line that does not fit
// the text's room cuts the text there: it and every later line are left out,
// but still read and echoed.
void ReadLines(TextInput& input, TextBuffer& text, const RunOptions& options,
               TextOutput& echo, Os& os);

}  // namespace cliptee
