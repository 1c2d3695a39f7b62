# The helper programs of the tests, built for whichever platform this build targets, in one
# folder of the build tree. A cross build lists where they lie in mawquiz-files-<config>.txt,
# which the native build's Windows leg reads.
set(helpers_output ${CMAKE_BINARY_DIR}/test-helpers)

# The stand-in follow-up program.
add_executable(followup_standin helpers/followup-standin.cpp)
target_link_libraries(followup_standin PRIVATE mawquiz_warnings)
set_target_properties(followup_standin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${helpers_output})
if(MINGW)
  target_link_options(followup_standin PRIVATE -static)

  # Reads the screen of a program's console window, for the tests of the console windows.
  add_executable(console_helper helpers/console-helper.cpp)
  target_link_libraries(console_helper PRIVATE mawquiz_warnings)
  target_link_options(console_helper PRIVATE -static)

  # The planting test's DLL, which leaves a marker wherever it is loaded, and its control, a
  # program that loads a DLL by bare name.
  add_library(planted_dll SHARED helpers/planted-dll.cpp)
  set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted)
  add_executable(load_by_name helpers/load-by-name.cpp)
  foreach(helper planted_dll load_by_name)
    target_link_libraries(${helper} PRIVATE mawquiz_warnings)
    target_link_options(${helper} PRIVATE -static)
  endforeach()

  # What the system under test says in its own words: its message for an error code, the
  # cause that its shell gives for not starting a program, and a file's attributes (which it
  # sets first where asked).
  add_executable(shell_reason helpers/shell-reason.cpp)
  target_link_libraries(shell_reason PRIVATE mawquiz_warnings shell32 ole32)
  target_link_options(shell_reason PRIVATE -static)

  # The yardstick of windows.size: the smallest static iostream program.
  add_executable(minimal_iostream checks/minimal-iostream.cpp)
  target_compile_options(minimal_iostream PRIVATE -O2)
  target_link_options(minimal_iostream PRIVATE -O2 -static -s)
  set_target_properties(console_helper minimal_iostream planted_dll load_by_name shell_reason PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${helpers_output})
endif()
