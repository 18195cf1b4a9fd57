// Where a room below the run writes a line for standard error.
#pragma once

namespace cliptee {

// The run's messages (app/error_output.h) take these lines too, so that every
// line on standard error goes out one way.
class MessageSink {
 public:
  // One line of UTF-8 without its end.
  virtual void WriteLine(const char* utf8) = 0;

 protected:
  ~MessageSink() = default;
};

}  // namespace cliptee
