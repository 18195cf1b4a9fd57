// The run's messages: one line on standard error, standard output flushed first.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "app/os.h"
#include "app/text_output.h"

namespace cliptee {

// Writes head (headSize bytes, any bytes) followed by tail and the line end
// of standard error, in one write where it fits.
void WriteErrorLine(Os& os, TextOutput& flushFirst, const char* head, std::size_t headSize,
                    const char* tail);
// The same for a line made of parts, each NUL-terminated.
void WriteErrorLine(Os& os, TextOutput& flushFirst, std::initializer_list<const char*> parts);

}  // namespace cliptee
