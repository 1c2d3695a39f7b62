cmake_minimum_required(VERSION 3.25)
# Makes the Windows zip from the build that CONFIG (its CPackConfig.cmake) describes, in OUTPUT,
# and checks that it holds the two executables and the README, and nothing else. Run as:
# cmake -DCPACK=... -DCONFIG=... -DOUTPUT=... -P check-package.cmake
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CPACK} -G ZIP --config ${CONFIG} -B ${OUTPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB packages ${OUTPUT}/*.zip)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip in ${OUTPUT}, found: ${packages}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${packages} OUTPUT_VARIABLE listing
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list ${packages}")
endif()
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "(^$|/$)")
list(SORT entries)
set(expected README.md bin/MAWQUIZ.exe bin/MAWQUIZ_PART2.exe)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${packages} holds [${entries}], expected [${expected}]")
endif()
message(STATUS "${packages}: ${entries}")
