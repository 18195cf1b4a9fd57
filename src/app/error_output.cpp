// Composing each line of standard error so that it goes out in one write.
#include "app/error_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/shown_name.h"
#include "common/message_line.h"

namespace cliptee {

ErrorOutput::ErrorOutput(Os& os, TextOutput* echo)
    : os_(os), echo_(echo), err_(os, os.StdErr(), os.InTextMode(os.StdErr())) {}

const char* ErrorOutput::LineEnd() const { return os_.InTextMode(os_.StdErr()) ? "\r\n" : "\n"; }

void ErrorOutput::SetHoldKeeper(HoldKeeper* keeper) {
  keeper_ = keeper;
  err_.SetHoldKeeper(keeper);
}

// While the clipboard is held here the line goes as the echo does, so that
// it cannot wait with the hold; where that happens, UTF-8 is shown as it
// is. Else the system shows it in its own form. A line longer than
// kMessageLineSize is cut: the program's own lines are short.
void ErrorOutput::WriteLine(const char* utf8) {
  if (echo_ != nullptr) echo_->Flush();
  if (keeper_ != nullptr) {
    err_.Bytes(utf8, std::strlen(utf8));
    err_.LineEnd();
    err_.Flush();
    return;
  }
  const char* end = LineEnd();
  std::size_t endSize = std::strlen(end);
  char line[kMessageLineSize];
  std::size_t size = std::strlen(utf8);
  if (size > sizeof line - endSize) size = sizeof line - endSize;
  std::memcpy(line, utf8, size);
  std::memcpy(line + size, end, endSize);
  os_.WriteUtf8(os_.StdErr(), line, size + endSize);
}

void ErrorOutput::WriteFormatted(const char* format, ...) {
  char line[kMessageLineSize];
  va_list fields;
  va_start(fields, format);
  std::vsnprintf(line, sizeof line, format, fields);
  va_end(fields);
  WriteLine(line);
}

namespace {

// Each piece of a line made from a format whose every field is %s, in
// order: the first field, a name, through putName; the rest through put.
template <typename Put, typename PutName>
void EachPiece(const char* format, std::initializer_list<const char*> fields, Put put,
               PutName putName) {
  const char* const* field = fields.begin();
  for (const char* at = format; *at != '\0';) {
    const char* mark = std::strstr(at, "%s");
    std::size_t plain = mark != nullptr ? static_cast<std::size_t>(mark - at) : std::strlen(at);
    put(at, plain);
    if (mark == nullptr) break;
    if (field != fields.end()) {
      if (field == fields.begin()) {
        putName(*field, std::strlen(*field));
      } else {
        put(*field, std::strlen(*field));
      }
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
// name makes it more than one, each of whole pieces. On a terminal the
// name's controls show as escapes (app/shown_name.h), so that a crafted
// name cannot act on it.
void ErrorOutput::WriteBytes(const char* format, std::initializer_list<const char*> fields) {
  if (echo_ != nullptr) echo_->Flush();
  TerminalControls controls = os_.ControlsOf(os_.StdErr());
  if (keeper_ != nullptr) {
    auto bytes = [this](const char* data, std::size_t size) { err_.Bytes(data, size); };
    EachPiece(format, fields, bytes, [&](const char* name, std::size_t size) {
      PutShownName(name, size, controls, bytes);
    });
    err_.LineEnd();
    err_.Flush();
    return;
  }
  char line[kMessageLineSize];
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
  EachPiece(format, fields, put, [&](const char* name, std::size_t size) {
    PutShownName(name, size, controls, put);
  });
  const char* end = LineEnd();
  put(end, std::strlen(end));
  os_.WriteUtf8(os_.StdErr(), line, used);
}

void ErrorOutput::WriteFramed(const char* message) {
  Handle err = os_.StdErr();
  os_.Write(err, "\r\n", 2);
  os_.Write(err, message, std::strlen(message));
  os_.Write(err, "\r\n", 2);
}

}  // namespace cliptee
