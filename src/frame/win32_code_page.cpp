// The ANSI code page's lead bytes as the system reports them.
#include "win32/windows_api.h"

#include "frame/win32_code_page.h"

#include <cstring>

#include "app/error_output.h"
#include "common/message_table.h"

namespace cliptee {

bool ReadAnsiCodePage(CodePageInfo& out) {
  CPINFO info;
  if (!GetCPInfo(GetACP(), &info)) return false;
  // The memcpy copies the whole array, so both must be 12 bytes.
  static_assert(sizeof info.LeadByte == sizeof out.leadBytes);
  out.maxCharSize = info.MaxCharSize;
  std::memcpy(out.leadBytes, info.LeadByte, sizeof out.leadBytes);
  return true;
}

LeadByteTable LeadBytesOfAnsiCodePage(Os& os, ReadCodePageFn read) {
  CodePageInfo info;
  // With no code page every byte counts as single, so splitting still goes on after the message.
  if (!read(info)) {
    ErrorOutput(os).WriteFramed(kNoCodePage);
    return LeadByteTable{};
  }
  return MakeLeadByteTable(info.maxCharSize, info.leadBytes);
}

}  // namespace cliptee
