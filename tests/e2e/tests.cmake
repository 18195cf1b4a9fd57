# The Linux end-to-end suite: the real cliptee on a private Xvfb, read back by xclip and xsel.
# One test per module, each with its own X server, so that ctest -j runs them side by side.
function(add_e2e_module module timeout)
  add_test(NAME e2e_linux.${module}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set_tests_properties(e2e_linux.${module} PROPERTIES
    ENVIRONMENT "CLIPTEE=$<TARGET_FILE:cliptee>"
    TIMEOUT ${timeout})
endfunction()

foreach(module test_run test_clipboard test_process test_protocol)
  add_e2e_module(${module} 300)
endforeach()
