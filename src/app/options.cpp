// The option pass over the command line.
#include "app/options.h"

#include <cstring>

namespace cliptee {

bool IsOption(const char* arg, bool slashStartsPaths) {
  // An empty argument is no option; with slashStartsPaths, "/" alone counts as one, since nothing
  // follows it to hold a slash, and it sets nothing.
  if (arg[0] != '/') return false;
  return !slashStartsPaths || std::strchr(arg + 1, '/') == nullptr;
}

int TakeOptions(int count, const char* const* args, bool slashStartsPaths,
                RunOptions& options) {
  // Every argument after the program name is a file unless it is an option: for prog /n a.txt, 2
  // minus 1 gives 1.
  int files = count - 1;
  for (int i = 1; i < count; ++i) {
    if (!IsOption(args[i], slashStartsPaths)) continue;
    --files;
    // Only the second character counts; capitals are no option letters.
    switch (args[i][1]) {
      // /c and /i set the same field, so the later of them on the line wins.
      case 'c': options.blankLineMode = BlankLineMode::Drop; break;
      case 'i': options.blankLineMode = BlankLineMode::Space; break;
      case 'n': options.noEcho = true; break;
      default: break;
    }
  }
  return files;
}

InfoRequest FindInfoRequest(int count, const char* const* args, bool slashStartsPaths) {
  // Arguments are checked in order, so "--version --help" returns Version.
  for (int i = 1; i < count; ++i) {
    if (std::strcmp(args[i], "--help") == 0) return InfoRequest::Help;
    if (std::strcmp(args[i], "--version") == 0) return InfoRequest::Version;
    if (!slashStartsPaths && std::strcmp(args[i], "/?") == 0) return InfoRequest::Help;
  }
  return InfoRequest::None;
}

}  // namespace cliptee
