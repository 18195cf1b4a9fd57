# The fault cases of the Linux end-to-end suite, and cliptee under valgrind's memcheck.
# One test per module, each with its own X server, so that ctest -j runs them side by side.
foreach(module test_faults test_valgrind)
  add_test(NAME e2e_linux.${module}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e_linux.${module} PROPERTIES
    ENVIRONMENT "CLIPTEE=$<TARGET_FILE:cliptee>"
    TIMEOUT 900)
endforeach()
# memcheck cannot run a sanitizer build: the label lets such runs leave it out.
set_tests_properties(e2e_linux.test_valgrind PROPERTIES LABELS valgrind)
