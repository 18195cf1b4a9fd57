// A line of the message table as the program makes it, for a test to expect.
#pragma once

#include <string>

namespace cliptee::test {

// format, a message of common/message_table.h, with its fields filled in as
// printf fills them; without the line end.
[[gnu::format(printf, 1, 2)]] std::string MessageText(const char* format, ...);

}  // namespace cliptee::test
