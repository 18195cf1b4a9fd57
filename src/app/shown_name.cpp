// Which bytes of a name a terminal would act on: C0, DEL and C1 (ECMA-48, sections 5.2 and 5.3).
#include "app/shown_name.h"

#include "common/wtf8.h"

namespace cliptee {
namespace {

bool IsC0OrDel(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Of a byte, or of the character it starts, how many bytes are to be escaped: 0 for none.
std::size_t EscapedAt(const char* name, std::size_t size, TerminalControls controls,
                      std::size_t& length) {
  auto b = static_cast<unsigned char>(name[0]);
  length = 1;
  if (IsC0OrDel(b)) return 1;
  if (b < 0x80) return 0;
  if (controls == TerminalControls::EightBit) return b <= 0x9F ? 1 : 0;
  Wtf8Character c = FirstCharacter(name, size);
  if (c.length == 0) return 1;
  length = c.length;
  return c.c <= 0x9F ? c.length : 0;
}

}  // namespace

NameRun NextRun(const char* name, std::size_t size, TerminalControls controls) {
  if (controls == TerminalControls::None) return {size, 0};
  std::size_t shown = 0;
  while (shown < size) {
    std::size_t length;
    std::size_t escaped = EscapedAt(name + shown, size - shown, controls, length);
    if (escaped > 0) return {shown, escaped};
    shown += length;
  }
  return {shown, 0};
}

void EscapeByte(unsigned char byte, char (&out)[kEscapeSize]) {
  out[0] = '\\';
  out[1] = static_cast<char>('0' + (byte >> 6));
  out[2] = static_cast<char>('0' + ((byte >> 3) & 7));
  out[3] = static_cast<char>('0' + (byte & 7));
}

}  // namespace cliptee
