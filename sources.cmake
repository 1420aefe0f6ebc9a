# The program's sources, by layer; the main build and the fuzz targets
# both compile these.
# Code page 437 and UTF-8, with no terminal library: prdriver's hints use them too.
set(PRCONFIG_CHARSET_SOURCES console/cp437.cpp console/utf8.cpp)
set(PRCONFIG_CONSOLE_SOURCES
  console/screen.cpp console/keys.cpp console/console.cpp console/terminal.cpp
  console/key_framing.cpp console/terminal_output.cpp console/screen_writer.cpp console/terminal_input.cpp console/signals.cpp
  console/line_breaks.cpp)
# Bytes written to files safely, and where names lead: below every other layer.
set(PRCONFIG_FILES_SOURCES files/replace_file.cpp files/file_place.cpp files/descriptor_name.cpp)
set(PRCONFIG_DRIVER_SOURCES
  driver/driver_record.cpp driver/driver_file.cpp driver/code_notation.cpp driver/memory_reserve.cpp)
# The one part of the driver layer that writes to the console.
set(PRCONFIG_DRIVER_CONSOLE_SOURCES driver/show_code.cpp)
set(PRCONFIG_EDITOR_SOURCES
  editor/startup.cpp editor/command_loop.cpp editor/prompt_area.cpp editor/display.cpp
  editor/edit_dialogs.cpp editor/left_out.cpp editor/dialog_steps.cpp editor/run_end.cpp editor/rescue.cpp
  editor/known_files.cpp editor/save_dialog.cpp)
set(PRDRIVER_SOURCES
  prdriver/text_form.cpp prdriver/check.cpp prdriver/driver_input.cpp prdriver/textconv.cpp
  prdriver/ending_signals.cpp prdriver/commands.cpp)

# The version the program shows and reports: the including project's, set
# once, in its project() call. The fuzz targets, which never show it, have none.
configure_file(${CMAKE_CURRENT_LIST_DIR}/editor/version.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/editor/version.h @ONLY)
set(PRCONFIG_GENERATED_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
