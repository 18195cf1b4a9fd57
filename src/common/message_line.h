// The size of the buffer in which one line of standard error is formatted.
#pragma once

#include <cstddef>

namespace cliptee {

// Every line the program formats for standard error, and every reason or
// phrase made to go into one (the system's reason for an error, the joined
// phrases of kNoClipboard), is formatted in a buffer of this many bytes,
// its line end or NUL included: one size, so that nothing made to fit one
// buffer is cut by the next. The longest line the table makes, the three
// clipboards' phrases joined (254 bytes in English), fits four times, with
// space for a system that words its reasons at more length. A line that
// shows a name, of any length, does not go through such a buffer whole
// (ErrorOutput::WriteBytes). Buffers with other jobs keep sizes of their own:
// the pieces a conversion or a read goes in, a /proc path, a number's digits.
inline constexpr std::size_t kMessageLineSize = 1024;

}  // namespace cliptee
