# The program's sources, by layer; the main build and the fuzz targets
# both compile these.
set(PRCONFIG_CONSOLE_SOURCES
  console/screen.cpp console/cp437.cpp console/utf8.cpp console/keys.cpp console/console.cpp console/terminal.cpp)
set(PRCONFIG_DRIVER_SOURCES
  driver/driver_record.cpp driver/driver_file.cpp driver/code_notation.cpp)
set(PRCONFIG_EDITOR_SOURCES
  editor/startup.cpp editor/command_loop.cpp editor/prompt_area.cpp editor/display.cpp
  editor/edit_dialogs.cpp editor/run_end.cpp)
