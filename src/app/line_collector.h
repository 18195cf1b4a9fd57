// Reading one input line by line into the text, with the echo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/options.h"
#include "app/error_output.h"
#include "app/os.h"
#include "app/text_buffer.h"
#include "app/text_input.h"
#include "app/text_output.h"

namespace cliptee {

// InOnePiece: a refill that holds only plain lines goes into the text in
// one piece; LineByLine: every refill line by line, the way the other is
// held to.
enum class Refills : std::uint8_t { InOnePiece, LineByLine };

// The size of the line buffer each input allocates as it starts: without
// it, that input is skipped.
inline constexpr std::size_t kLineBufferSize = 4096;

// Reads input to its end, appending each line to text as the blank-line mode
// says and echoing it to echo unless options.noEcho. A line that does not fit
// the text's free space cuts the text there: it and every later line are left out,
// but still read and echoed. Returns how many refills were taken in one piece.
std::size_t ReadLines(TextInput& input, TextBuffer& text, const RunOptions& options,
                      TextOutput& echo, Os& os, ErrorOutput& messages,
                      Refills refills = Refills::InOnePiece);

}  // namespace cliptee
