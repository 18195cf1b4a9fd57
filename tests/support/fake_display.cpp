// The scripted display: its connections and the one wait it has, for the end pipe.
#include "fake_display.h"

#include <poll.h>

namespace cliptee::test {

std::unique_ptr<DisplayProtocol> FakeDisplay::NewUnconnected() const {
  return std::make_unique<FakeDisplay>(script_, false);
}

const char* FakeDisplay::WhyNot(Connected connected) const {
  return connected == Connected::Yes ? nullptr : script_.whyNot;
}

void FakeDisplay::Serve(int endFd) {
  if (endFd < 0) return;
  pollfd end{endFd, POLLIN, 0};
  while (poll(&end, 1, -1) < 0) {
  }
}

}  // namespace cliptee::test
