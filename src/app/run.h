// The run sequence: options, inputs, collected text, clipboard.
#pragma once

#include <cstdint>

#include "app/os.h"
#include "clipboard/clipboard_backend.h"

namespace cliptee {

// How a run that reached its end went. What stops it before is thrown as
// a Failure (common/failure.h), and the frame makes either the status.
enum class RunEnd : std::uint8_t {
  Done,        // the clipboard holds the text, or the help or version was shown
  ReadFailed,  // a read failed: the clipboard holds what was read before it
};

// Throws a Failure: of the clipboard when it cannot be taken or does not
// take the text, of no memory for the text, of no descriptor for the
// named files, of memory when it runs out while a file is opened.
[[nodiscard]] RunEnd Run(int count, const char* const* args, Os& os, ClipboardChoice& clipboards);

}  // namespace cliptee
