// Which display names fit a socket's path: the last byte of sun_path is the terminator's.
#include <gtest/gtest.h>

#include <string>

#include "clipboard/wayland/socket_path.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

struct PathCase {
  const char* name;
  std::string directory;
  std::string display;
  bool fits;
};

// A directory of 20 bytes: after it and its '/', a name of 86 bytes makes a path of 107.
const std::string kDirectory = "/run/user/1000/abcde";
const std::string kAbsolute = "/tmp/";

const PathCase kCases[] = {
    {.name = "short name", .directory = kDirectory, .display = "wayland-1", .fits = true},
    {.name = "path of 107 bytes", .directory = kDirectory, .display = std::string(86, 'w'),
     .fits = true},
    {.name = "path of 108 bytes", .directory = kDirectory, .display = std::string(87, 'w'),
     .fits = false},
    {.name = "path of 120 bytes", .directory = kDirectory, .display = std::string(99, 'w'),
     .fits = false},
    {.name = "absolute of 107 bytes", .directory = kDirectory,
     .display = kAbsolute + std::string(102, 'w'), .fits = true},
    {.name = "absolute of 108 bytes", .directory = kDirectory,
     .display = kAbsolute + std::string(103, 'w'), .fits = false},
    // An absolute name is not looked up in the directory, however long that is.
    {.name = "absolute beside a long directory", .directory = std::string(1, '/').append(200, 'd'),
     .display = "/tmp/wayland-1", .fits = true},
    {.name = "name of 10000 bytes", .directory = kDirectory, .display = std::string(10000, 'w'),
     .fits = false},
};

class SocketPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SocketPathTest, FitsOnlyWithItsTerminator) {
  const PathCase& c = GetParam();
  EXPECT_EQ(SocketPathFits(c.directory.c_str(), c.display.c_str()), c.fits);
}

INSTANTIATE_TEST_SUITE_P(Names, SocketPathTest, ::testing::ValuesIn(kCases), RowNames());

TEST(SocketPath, TakesWhatSunPathHolds) { EXPECT_EQ(kSocketPathSize, 108u); }

}  // namespace
}  // namespace cliptee::test
