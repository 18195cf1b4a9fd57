// Windows paths of MAX_PATH units and more: the form that lets the system open them.
#pragma once

// No platform header: the unit tests build this on Linux.
#include <cstddef>

namespace cliptee {

// MAX_PATH: a path with its NUL in this many units opens as it is typed.
inline constexpr std::size_t kMaxPathUnits = 260;
// What a prefix adds at most: \\?\UNC\ for the \\ it stands for.
inline constexpr std::size_t kLongPathExtraUnits = 6;

// True when name starts with \\?\: it goes to the file system as it is,
// already past the system's own path rules.
template <typename Unit>
[[nodiscard]] bool IsVerbatimPath(const Unit* name);

// The name to open a file under whose full path (as GetFullPathNameW gives
// it) is full[0..length): when that path with its NUL is longer than
// MAX_PATH, \\?\ before a drive's path, or \\?\UNC\ in place of the two
// backslashes of a \\server\share path, written to out (length +
// kLongPathExtraUnits + 1 units) with its NUL, and its length returned;
// 0 when the name is opened as typed: a short path, or one of another form
// (\\?\, a device's \\.\).
template <typename Unit>
[[nodiscard]] std::size_t LongPathForm(const Unit* full, std::size_t length, Unit* out);

}  // namespace cliptee
