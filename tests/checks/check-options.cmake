cmake_minimum_required(VERSION 3.25)
# Configures SOURCE in folders below WORK with MAWQUIZ_WINDOWS_TESTS set as users type it:
# each false value, in any case, registers no test of the Windows leg, and a value that is no
# truth value at all stops configuring with a message that names the variable. The positive
# control: AUTO registers tests of the Windows leg (its suites where mingw-w64 and Wine are
# installed, else windows.unavailable), and the same pattern finds them. Run as:
# cmake -DSOURCE=... -DWORK=... -DGENERATOR=... -P check-options.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Every value is configured at once, side by side, each in a folder of its own, its output in
# <folder>.log and its exit status in `status_<value>`.
set(values AUTO off 0 FALSE No sometimes)
set(configures "")
foreach(value IN LISTS values)
  list(APPEND configures COMMAND sh -c [["$0" -S "$1" -B "$2" -G "$3" "-DMAWQUIZ_WINDOWS_TESTS=$4" >"$2.log" 2>&1]]
       ${CMAKE_COMMAND} ${SOURCE} ${WORK}/${value} ${GENERATOR} ${value})
endforeach()
execute_process(${configures} RESULTS_VARIABLE statuses)
foreach(value IN LISTS values)
  list(POP_FRONT statuses status_${value})
endforeach()

# The tests that configuring with MAWQUIZ_WINDOWS_TESTS=`value` registered for the Windows leg.
function(windows_tests value result)
  set(dir ${WORK}/${value})
  file(READ ${dir}.log log)
  if(NOT status_${value} EQUAL 0)
    message(FATAL_ERROR "configuring with MAWQUIZ_WINDOWS_TESTS=${value} failed:\n${log}")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE tests RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed for MAWQUIZ_WINDOWS_TESTS=${value}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: windows[^\n]*" windows "${tests}")
  set(${result} "${windows}" PARENT_SCOPE)
  file(REMOVE_RECURSE ${dir})
endfunction()

windows_tests(AUTO found)
if(NOT found)
  message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=AUTO registers no Windows test that the pattern finds")
endif()
list(LENGTH found count)
message(STATUS "MAWQUIZ_WINDOWS_TESTS=AUTO: ${count} Windows tests found")

foreach(value off 0 FALSE No)
  windows_tests(${value} windows)
  if(windows)
    message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=${value} still registers: ${windows}")
  endif()
  message(STATUS "MAWQUIZ_WINDOWS_TESTS=${value}: no Windows tests")
endforeach()
file(READ ${WORK}/sometimes.log log)
if(status_sometimes EQUAL 0 OR NOT log MATCHES "MAWQUIZ_WINDOWS_TESTS is \"sometimes\"")
  message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=sometimes was taken:\n${log}")
endif()
message(STATUS "MAWQUIZ_WINDOWS_TESTS=sometimes: refused")
file(REMOVE_RECURSE ${WORK})
