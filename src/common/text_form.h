// The form in which an input's text came, which decides what each clipboard item holds of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cliptee {

enum class TextForm : std::uint8_t {
  Bytes,    // bytes as read: ANSI, UTF-8 or anything else
  Utf16Le,  // UTF-16, little-endian, held in the text as UTF-8
  Utf16Be,  // UTF-16, big-endian, held in the text as UTF-8
  Typed,    // typed at a console, held in the text as UTF-8
};

// Where in the collected text one input's bytes begin, and how they came;
// it runs to the next one's start or the text's end.
struct TextStretch {
  std::size_t start;
  TextForm form;
};

// Whether the text holds the input's characters as UTF-8 rather than its bytes.
inline bool HeldAsUtf8(TextForm form) { return form != TextForm::Bytes; }
inline bool IsUtf16(TextForm form) { return form == TextForm::Utf16Le || form == TextForm::Utf16Be; }

}  // namespace cliptee
