# The fake system and the runner over it, listed once for the unit tests and the fuzz targets.
set(CLIPTEE_TEST_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(CLIPTEE_TEST_SUPPORT_SOURCES
  violation.cpp
  fake_source.cpp
  fake_clipboard.cpp
  fake_os.cpp
  feeds.cpp
  runner.cpp
  message_text.cpp
  fake_display.cpp
)
list(TRANSFORM CLIPTEE_TEST_SUPPORT_SOURCES PREPEND "${CLIPTEE_TEST_SUPPORT_DIR}/")
