// The display clipboard over a scripted display: each way its background processes fail, and the line that says so.
#include <gtest/gtest.h>

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "clipboard/linux/display_clipboard.h"
#include "common/failure.h"
#include "common/message_table.h"
#include "fake_display.h"
#include "message_text.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

// What taking the clipboard and placing a text on it ended with. The lines
// are compared as text: a message's literal need not be one object in
// every file that names it.
struct Outcome {
  bool failed = false;
  std::string message;  // the Failure's, empty for none
  std::string reason;
};

std::string TextOf(const char* message) { return message != nullptr ? message : ""; }

Outcome TakeAndPlace(const FakeDisplayScript& script) {
  DisplayClipboard clipboard(std::make_unique<FakeDisplay>(script));
  try {
    clipboard.Claim();
    clipboard.Place("text\n", 5);
  } catch (const Failure& failure) {
    return {true, TextOf(failure.message), failure.reason};
  }
  return {};
}

struct DisplayCase {
  const char* name;
  FakeDisplayScript script;
  // Where the run fails: the refusal before the text is read
  // (kCannotOpenClipboard) or none once it is; and why.
  bool failed;
  const char* message;
  std::string reason;
};

void PrintTo(const DisplayCase& row, std::ostream* os) { *os << row.name; }

// The chosen connection that cannot take the clipboard sends the run to the
// holder, which connects by itself; one that cannot place the text, to the
// server, which does the same.
const DisplayCase kDisplayRows[] = {
    {.name = "taken here and placed", .script = {}, .failed = false, .message = nullptr,
     .reason = ""},
    {.name = "taken by the holder, placed by the server",
     .script = {.chosenTakes = false},
     .failed = false, .message = nullptr, .reason = ""},
    {.name = "X11: the holder made no owner",
     .script = {.chosenTakes = false, .takes = false, .notOwnerLine = kX11NotOwner},
     .failed = true, .message = kCannotOpenClipboard, .reason = kX11NotOwner},
    {.name = "Wayland: the holder made no owner",
     .script = {.chosenTakes = false, .takes = false, .notOwnerLine = kWaylandNotOwner},
     .failed = true, .message = kCannotOpenClipboard, .reason = kWaylandNotOwner},
    {.name = "X11: the server made no owner",
     .script = {.places = false, .notOwnerLine = kX11NotOwner},
     .failed = true, .message = nullptr, .reason = kX11NotOwner},
    {.name = "Wayland: the server made no owner",
     .script = {.places = false, .notOwnerLine = kWaylandNotOwner},
     .failed = true, .message = nullptr, .reason = kWaylandNotOwner},
    {.name = "the display gone before the holder connects",
     .script = {.chosenTakes = false, .connects = Connected::NothingThere,
                .whyNot = kX11NothingThere},
     .failed = true, .message = kCannotOpenClipboard,
     .reason = MessageText(kNoClipboard, kX11NothingThere)},
    {.name = "the display gone, and the protocol without a phrase for it",
     .script = {.chosenTakes = false, .connects = Connected::NothingThere, .whyNot = nullptr},
     .failed = true, .message = kCannotOpenClipboard,
     .reason = MessageText(kNoClipboard, kDisplayWentAway)},
};

class DisplayRows : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayRows, EndWithTheirLinesAndStatus) {
  const DisplayCase& c = GetParam();
  Outcome o = TakeAndPlace(c.script);
  EXPECT_EQ(o.failed, c.failed);
  EXPECT_EQ(o.message, TextOf(c.message));
  EXPECT_EQ(o.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayRows, ::testing::ValuesIn(kDisplayRows), RowNames());

// Status of a child that could not see / as a folder it may not enter.
constexpr int kNoSuchRoot = 77;

// A holder that cannot make / its working directory. In a child process, in
// a user namespace of its own: no capability of it reaches a file of the
// system, so the mode alone decides, and its root is made a folder of mode 0.
TEST(DisplayClipboard, AHolderThatCannotSetItselfUp) {
  char folder[] = "/tmp/cliptee-unit-root-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || chroot(folder) != 0 || chdir("/") != 0 ||
        chmod("/", 0) != 0)
      _exit(kNoSuchRoot);
    Outcome o = TakeAndPlace({.chosenTakes = false});
    std::string said = (o.message == kCannotOpenClipboard ? "refused: " : "") + o.reason;
    (void)!write(pipeFds[1], said.data(), said.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string said;
  char piece[512];
  for (ssize_t got; (got = read(pipeFds[0], piece, sizeof piece)) > 0;)
    said.append(piece, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  rmdir(folder);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoSuchRoot) GTEST_SKIP() << "no user namespace to be had";
  EXPECT_EQ(said, "refused: " + MessageText(kCannotStart, kSetUp, std::strerror(EACCES)));
}

}  // namespace
}  // namespace cliptee::test
