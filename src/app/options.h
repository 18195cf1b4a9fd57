// The command-line options: which arguments are options and what they set.
#pragma once

#include <cstdint>

namespace cliptee {

enum class BlankLineMode : std::uint8_t { Keep = 0, Drop = 1, Space = 2 };

struct RunOptions {
  bool noEcho = false;
  BlankLineMode blankLineMode = BlankLineMode::Keep;
};

// An argument that begins with a slash is an option. Where paths begin with a
// slash, only one that holds no further slash is: /c is an option, /tmp/a is a file.
bool IsOption(const char* arg, bool slashStartsPaths);

// What --help and --version ask for: the run then only prints it.
enum class InfoRequest : std::uint8_t { None, Help, Version };

// The first --help or --version among args[1..count-1], each only as a
// whole argument (./--help names a file); where slashes do not start paths,
// /? asks for help too.
InfoRequest FindInfoRequest(int count, const char* const* args, bool slashStartsPaths);

// Takes every option of args[1..count-1] into options; returns how many
// arguments name files.
int TakeOptions(int count, const char* const* args, bool slashStartsPaths,
                RunOptions& options);

}  // namespace cliptee
