# The Wine suite, registered with the Linux build's CTest: it runs the Windows
# build found in CLIPTEE_WINDOWS_BUILD_DIR, and fails when that is missing.
set(CLIPTEE_WINDOWS_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-windows" CACHE PATH
    "The Windows build (cliptee.exe and the Wine suite's helpers) the Wine suite runs")
add_test(NAME wine_suite
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_suite.py
          ${CLIPTEE_WINDOWS_BUILD_DIR})
# A fresh Wine prefix takes most of a minute on a slow machine; the cases
# themselves take seconds.
set_tests_properties(wine_suite PROPERTIES TIMEOUT 900 LABELS wine RUN_SERIAL TRUE)
