# The fake system, the runner over it and the model of the line rules, listed once for the
# unit tests and the fuzz targets.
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
  input_model.cpp
)
list(TRANSFORM CLIPTEE_TEST_SUPPORT_SOURCES PREPEND "${CLIPTEE_TEST_SUPPORT_DIR}/")
