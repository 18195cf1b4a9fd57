// The lead bytes of Windows' ANSI code page, for splitting a command line in its bytes.
#pragma once

#include "app/os.h"
#include "frame/split_command_line.h"

namespace cliptee {

// What the system tells of its ANSI code page; false when it cannot.
struct CodePageInfo {
  unsigned maxCharSize = 1;
  unsigned char leadBytes[12] = {};
};
using ReadCodePageFn = bool (*)(CodePageInfo& out);
bool ReadAnsiCodePage(CodePageInfo& out);

// The lead bytes of the ANSI code page; when the system cannot report them,
// the frame's message and a table with every flag clear.
LeadByteTable LeadBytesOfAnsiCodePage(Os& os, ReadCodePageFn read = ReadAnsiCodePage);

}  // namespace cliptee
