# The source files of each part of cliptee, listed once for the main build and the fuzz build.
# Every list holds absolute paths, so that a project anywhere in the tree can take it as it is.

cmake_path(SET CLIPTEE_SOURCE_DIR NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../src")

macro(cliptee_sources list)
  set(${list} ${ARGN})
  list(TRANSFORM ${list} PREPEND "${CLIPTEE_SOURCE_DIR}/")
endmacro()

# The portable core: no platform header anywhere in it.
cliptee_sources(CLIPTEE_CORE_SOURCES
  app/options.cpp
  app/byte_loops.cpp
  app/text_output.cpp
  app/text_input.cpp
  app/input_form.cpp
  app/line_collector.cpp
  app/run.cpp
  app/error_output.cpp
  app/shown_name.cpp
  clipboard/clipboard_session.cpp
  clipboard/terminal/osc52.cpp
  clipboard/terminal/xterm_limit.cpp
  frame/split_command_line.cpp
  common/wtf8.cpp
  frame/long_path.cpp
  frame/process.cpp
  frame/argument_vector.cpp
)

# Windows: the program's start, and what the Wine unit test links besides.
cliptee_sources(CLIPTEE_WIN32_MAIN_SOURCES frame/main_win32.cpp)
cliptee_sources(CLIPTEE_WIN32_SOURCES
  frame/win32_os.cpp
  frame/win32_code_page.cpp
  clipboard/win32/win32_clipboard.cpp
)
# The Windows clipboard's UTF-8 decode needs no Windows header: the fuzz build takes it too.
cliptee_sources(CLIPTEE_UTF16_SOURCES clipboard/win32/utf8_to_utf16.cpp)

# POSIX: the program and the terminal's clipboard.
cliptee_sources(CLIPTEE_POSIX_SOURCES
  frame/main_posix.cpp
  frame/posix_os.cpp
  clipboard/linux/clipboard_choice.cpp
  posix/posix_io.cpp
  posix/large_blocks.cpp
  posix/pipe_peek.cpp
  posix/no_wait_output.cpp
  clipboard/terminal/terminal_clipboard.cpp
  clipboard/terminal/tmux_client.cpp
)
# Linux: the display's clipboard that X11 and Wayland share, then each of them.
cliptee_sources(CLIPTEE_DISPLAY_SOURCES
  clipboard/linux/display_clipboard.cpp
  posix/child_process.cpp
  clipboard/linux/connect_deadline.cpp
  clipboard/linux/stop_signals.cpp
)
cliptee_sources(CLIPTEE_X11_SOURCES
  clipboard/x11/x11_selection.cpp
  clipboard/x11/x11_connection.cpp
  clipboard/x11/x11_transfers.cpp
  clipboard/x11/x11_manager.cpp
)
cliptee_sources(CLIPTEE_WAYLAND_SOURCES
  clipboard/wayland/wayland_selection.cpp
  clipboard/wayland/ext_data_control.cpp
  clipboard/wayland/wlr_data_control.cpp
  clipboard/wayland/paste.cpp
)
