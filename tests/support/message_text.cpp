// Filling in a message's fields the way the program's writer does.
#include "message_text.h"

#include <cstdarg>
#include <cstdio>

namespace cliptee::test {

std::string MessageText(const char* format, ...) {
  va_list fields;
  va_start(fields, format);
  va_list again;
  va_copy(again, fields);
  int size = std::vsnprintf(nullptr, 0, format, fields);
  va_end(fields);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace cliptee::test
