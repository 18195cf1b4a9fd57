// The fuzz targets' failure report: what broke, then a crash libFuzzer records.
#pragma once

#include <cstdio>
#include <cstdlib>

// A property that does not hold ends the run with the input saved as a crash.
#define FUZZ_CHECK(cond, ...)                                                   \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "property broken at %s:%d: %s\n  ", __FILE__,        \
                   __LINE__, #cond);                                           \
      std::fprintf(stderr, __VA_ARGS__);                                       \
      std::fputc('\n', stderr);                                                \
      std::abort();                                                            \
    }                                                                          \
  } while (false)
