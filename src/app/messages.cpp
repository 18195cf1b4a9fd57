// Composing each line of standard error so that it goes out in one write.
#include "app/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace cliptee {
namespace {

constexpr std::size_t kLineRoom = 1024;

}  // namespace

Messages::Messages(Os& os, TextOutput* echo)
    : os_(os), echo_(echo), err_(os, os.StdErr(), os.InTextMode(os.StdErr())) {}

void Messages::KeepHold(HoldKeeper* keeper) {
  keeper_ = keeper;
  err_.KeepHold(keeper);
}

// While the clipboard is held here the line goes as the echo does, so that
// it cannot wait with the hold; where that happens, UTF-8 is shown as it
// is. Else the system shows it in its own form. A line too long for the
// line buffer is cut: the program's own lines are short.
void Messages::WriteLine(const char* utf8) {
  if (echo_ != nullptr) echo_->Flush();
  if (keeper_ != nullptr) {
    err_.Bytes(utf8, std::strlen(utf8));
    err_.LineEnd();
    err_.Flush();
    return;
  }
  const char* end = os_.InTextMode(os_.StdErr()) ? "\r\n" : "\n";
  std::size_t endSize = std::strlen(end);
  char line[kLineRoom];
  std::size_t size = std::strlen(utf8);
  if (size > sizeof line - endSize) size = sizeof line - endSize;
  std::memcpy(line, utf8, size);
  std::memcpy(line + size, end, endSize);
  os_.WriteUtf8(os_.StdErr(), line, size + endSize);
}

void Messages::WriteFormatted(const char* format, ...) {
  char line[kLineRoom];
  va_list fields;
  va_start(fields, format);
  std::vsnprintf(line, sizeof line, format, fields);
  va_end(fields);
  WriteLine(line);
}

namespace {

// Each piece of a line made from a format whose every field is %s, in order.
template <typename Put>
void EachPiece(const char* format, std::initializer_list<const char*> fields, Put put) {
  const char* const* field = fields.begin();
  for (const char* at = format; *at != '\0';) {
    const char* mark = std::strstr(at, "%s");
    std::size_t plain = mark != nullptr ? static_cast<std::size_t>(mark - at) : std::strlen(at);
    put(at, plain);
    if (mark == nullptr) break;
    if (field != fields.end()) {
      put(*field, std::strlen(*field));
      ++field;
    }
    at = mark + 2;
  }
}

}  // namespace

// While the clipboard is held here, through the buffer of standard error's
// own output, flushed at once: one write, and none that waits with the
// hold; a name's bytes as they are. Else as the system shows a line, in one
// write where it fits: a name's bytes are the system's own form of it
// there (a Windows name's, in UTF-8, shows as its characters). A very long
// name makes it more than one, each of whole pieces.
void Messages::WriteBytes(const char* format, std::initializer_list<const char*> fields) {
  if (echo_ != nullptr) echo_->Flush();
  if (keeper_ != nullptr) {
    EachPiece(format, fields,
              [this](const char* data, std::size_t size) { err_.Bytes(data, size); });
    err_.LineEnd();
    err_.Flush();
    return;
  }
  char line[kLineRoom];
  std::size_t used = 0;
  auto put = [&](const char* data, std::size_t size) {
    if (size > sizeof line - used) {
      os_.WriteUtf8(os_.StdErr(), line, used);
      used = 0;
    }
    if (size > sizeof line) {
      os_.WriteUtf8(os_.StdErr(), data, size);
      return;
    }
    std::memcpy(line + used, data, size);
    used += size;
  };
  EachPiece(format, fields, put);
  const char* end = os_.InTextMode(os_.StdErr()) ? "\r\n" : "\n";
  put(end, std::strlen(end));
  os_.WriteUtf8(os_.StdErr(), line, used);
}

void Messages::WriteFramed(const char* message) {
  Handle err = os_.StdErr();
  os_.Write(err, "\r\n", 2);
  os_.Write(err, message, std::strlen(message));
  os_.Write(err, "\r\n", 2);
}

}  // namespace cliptee
