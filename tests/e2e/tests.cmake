# The Linux end-to-end suite: the real cliptee on a private Xvfb, read back by xclip and xsel,
# and on a private headless sway, read back by wl-paste.
# One test per module, each with its own display, so that ctest -j runs them side by side.
# world is x11 (the default: e2e_linux.MODULE), wayland (e2e_wayland.MODULE, labelled wayland)
# wayland-proxy (e2e_wayland_proxy.MODULE: the same sway through the tests' registry proxy,
# which hides nothing) or wayland-ext (e2e_wayland_ext.MODULE: through the proxy, which offers
# sway's data-control also as the standard manager), both labelled wayland; further arguments
# are labels. Every suite here is labelled e2e, and every one that needs an X server x11
# (ctest -L x11 runs those alone).
function(add_e2e_module module timeout)
  set(world x11)
  if(ARGC GREATER 2)
    set(world ${ARGV2})
  endif()
  if(world STREQUAL "x11")
    set(name e2e_linux.${module})
  elseif(world STREQUAL "wayland")
    set(name e2e_wayland.${module})
  elseif(world STREQUAL "wayland-proxy")
    set(name e2e_wayland_proxy.${module})
  elseif(world STREQUAL "wayland-ext")
    set(name e2e_wayland_ext.${module})
  else()
    message(FATAL_ERROR "add_e2e_module: world ${world} is not x11, wayland, wayland-proxy or wayland-ext")
  endif()
  set(variables "CLIPTEE=$<TARGET_FILE:cliptee>")
  if(world STREQUAL "wayland-proxy")
    list(APPEND variables CLIPTEE_E2E_WORLD=wayland CLIPTEE_E2E_PROXY=1)
  elseif(world STREQUAL "wayland-ext")
    list(APPEND variables CLIPTEE_E2E_WORLD=wayland
      CLIPTEE_E2E_ALIAS=zwlr_data_control_manager_v1=ext_data_control_manager_v1)
  else()
    list(APPEND variables CLIPTEE_E2E_WORLD=${world})
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${variables}"
    TIMEOUT ${timeout})
  set(labels ${ARGN})
  if(labels)
    list(REMOVE_AT labels 0)
  endif()
  list(APPEND labels e2e)
  if(world STREQUAL "x11")
    list(APPEND labels x11)
  else()
    list(APPEND labels wayland)
  endif()
  list(REMOVE_DUPLICATES labels)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
endfunction()

foreach(module test_run test_clipboard test_process test_protocol test_manager test_terminal)
  add_e2e_module(${module} 300)
endforeach()
# Displays that never answer, X11 and Wayland side by side (its own sway).
add_e2e_module(test_silent 300)
# Clipboard managers and history tools beside cliptee, each in a desktop of its own.
add_e2e_module(test_desktop 900 x11 desktop)

# The tables that hold for any clipboard run again on Wayland; then what is Wayland's
# own, and which clipboard a run picks.
foreach(module test_run test_clipboard test_wayland)
  add_e2e_module(${module} 300 wayland)
endforeach()
# The choice is made between sway and an Xvfb of its own.
add_e2e_module(test_choice 300 wayland x11)
add_e2e_module(test_desktop 900 wayland desktop)
# The Wayland tables again through the tests' registry proxy, which hides nothing: each message
# and descriptor passed on as it came, and cliptee's binds checked against what sway offers.
foreach(module test_run test_clipboard test_wayland)
  add_e2e_module(${module} 300 wayland-proxy)
endforeach()
# The standard manager's binding end to end: sway's wlroots data-control, the same on the wire
# at version 1, offered through the proxy as ext_data_control_manager_v1 too, as wlroots 0.19
# offers both. cliptee must take the standard one; wl-paste, which knows only the other, reads.
foreach(module test_clipboard test_wayland)
  add_e2e_module(${module} 300 wayland-ext)
endforeach()
# The managers react within milliseconds of an owner's change and keep their
# histories at their own pace: beside the other suites, on two cores, a
# history write can lag past what a case waits for.
set_tests_properties(e2e_linux.test_desktop e2e_wayland.test_desktop PROPERTIES RUN_SERIAL TRUE)
# Real programs paste as a user does (GTK 3, GTK 4, Qt 5, Tk, xclip, xsel, wl-paste), one world
# each: Xvfb, headless sway, KWin, mutter nested in Xvfb, and sway with its Xwayland.
foreach(world xvfb sway kwin mutter sway-xwayland)
  add_test(NAME e2e_clients.${world}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v test_clients
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  # mutter runs nested in an Xvfb; sway-xwayland's cliptee and clients use its Xwayland.
  set(labels clients e2e)
  if(NOT world STREQUAL "xvfb")
    list(APPEND labels wayland)
  endif()
  if(world MATCHES "^(xvfb|mutter|sway-xwayland)$")
    list(APPEND labels x11)
  endif()
  set_tests_properties(e2e_clients.${world} PROPERTIES
    ENVIRONMENT "CLIPTEE=$<TARGET_FILE:cliptee>;CLIPTEE_E2E_CLIENTS=${world}"
    TIMEOUT 600 LABELS "${labels}")
endforeach()

# The message table as the suites read it (messages.py), against what the build's compiler
# makes of it and what the C library's printf makes of its formats. No display.
add_test(NAME e2e_messages
  COMMAND ${Python3_EXECUTABLE} -B -m unittest -v test_messages
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(e2e_messages PROPERTIES ENVIRONMENT "CXX=${CMAKE_CXX_COMPILER}" TIMEOUT 120
  LABELS e2e)

# Today's desktops, in the Debian sid tree that scripts/sid-world makes
# (-DCLIPTEE_E2E_DESKTOPS=ON, label desktops): the Wayland tables and the real
# clients on each compositor there, seen through the tests' registry proxy, which
# records what cliptee binds. Each desktop is NAME:COMPOSITOR:HIDDEN, HIDDEN
# being the global that the proxy keeps from the clients (empty: none), so that
# each data-control manager is taken where it is the one offered, and the
# standard one where both are. mutter has no data-control: its clients only.
# The terminal suite runs there too, against the tree's xterm.
option(CLIPTEE_E2E_DESKTOPS "The end-to-end suites on today's desktops (scripts/sid-world)" OFF)
if(CLIPTEE_E2E_DESKTOPS)
  foreach(desktop kwin:kwin:
                  sway-ext:sway:zwlr_data_control_manager_v1
                  sway-zwlr:sway:ext_data_control_manager_v1
                  labwc-zwlr:labwc:ext_data_control_manager_v1)
    string(REPLACE ":" ";" parts ${desktop})
    list(GET parts 0 name)
    list(GET parts 1 compositor)
    list(GET parts 2 hidden)
    set(modules test_run test_clipboard test_wayland test_choice test_clients)
    foreach(module ${modules})
      add_test(NAME e2e_desktops.${name}.${module}
        COMMAND ${Python3_EXECUTABLE} -B -m unittest -v ${module}
        WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
      set_tests_properties(e2e_desktops.${name}.${module} PROPERTIES
        ENVIRONMENT "CLIPTEE=$<TARGET_FILE:cliptee>;CLIPTEE_E2E_WORLD=wayland;CLIPTEE_E2E_COMPOSITOR=${compositor};CLIPTEE_E2E_CLIENTS=${compositor};CLIPTEE_E2E_PROXY=1;CLIPTEE_E2E_HIDE=${hidden}"
        TIMEOUT 900 LABELS "desktops;e2e")
    endforeach()
  endforeach()
  add_test(NAME e2e_desktops.mutter-headless.test_clients
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v test_clients
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e_desktops.mutter-headless.test_clients PROPERTIES
    ENVIRONMENT "CLIPTEE=$<TARGET_FILE:cliptee>;CLIPTEE_E2E_CLIENTS=mutter-headless"
    TIMEOUT 900 LABELS "desktops;e2e;x11")
  set_property(TEST e2e_linux.test_terminal APPEND PROPERTY LABELS desktops)
endif()
