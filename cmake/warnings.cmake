# The compiler's warnings for every target, and CLIPTEE_WERROR to make them errors.
# Off by default: a packager's or a newer compiler may warn where g++ 12 and clang 14 do not,
# and should still build. The project's scripts, and so CI, turn it on.

option(CLIPTEE_WERROR "Treat compiler warnings as errors" OFF)
if(CLIPTEE_WERROR)
  # CMake's own switch: -Werror, or /WX, for every target defined after this.
  set(CMAKE_COMPILE_WARNING_AS_ERROR ON)
endif()
if(MSVC)
  add_compile_options(/W4)
else()
  add_compile_options(-Wall -Wextra)
endif()
