# The fault cases of the Linux end-to-end suite, and cliptee under valgrind's memcheck.
add_e2e_module(test_faults 900)
add_e2e_module(test_valgrind 900)
# memcheck cannot run a sanitizer build: the label lets such runs leave it out.
set_property(TEST e2e_linux.test_valgrind APPEND PROPERTY LABELS valgrind)
# A limit on processes counts every process of the user: the runs of cliptee
# as nobody in test_run (and the server each leaves) must not overlap the
# limit table's.
set_tests_properties(e2e_linux.test_faults e2e_linux.test_run PROPERTIES RESOURCE_LOCK nobody)
