cmake_minimum_required(VERSION 3.25)
# Configures SOURCE in folders below WORK with MAWQUIZ_WINDOWS_TESTS set as users type it:
# each false value, in any case, registers no test of the Windows leg, and a value that is no
# truth value at all stops configuring with a message that names the variable. Run as:
# cmake -DSOURCE=... -DWORK=... -DGENERATOR=... -P check-options.cmake
file(REMOVE_RECURSE ${WORK})
foreach(value off 0 FALSE No)
  set(dir ${WORK}/${value})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G ${GENERATOR}
                          -DMAWQUIZ_WINDOWS_TESTS=${value}
                  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring with MAWQUIZ_WINDOWS_TESTS=${value} failed:\n${log}")
  endif()
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${dir}
                  OUTPUT_VARIABLE tests RESULT_VARIABLE status)
  string(REGEX MATCHALL "Test +#[0-9]+: windows[^\n]*" windows "${tests}")
  if(NOT status EQUAL 0 OR windows)
    message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=${value} still registers: ${windows}")
  endif()
  message(STATUS "MAWQUIZ_WINDOWS_TESTS=${value}: no Windows tests")
  file(REMOVE_RECURSE ${dir})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/bad -G ${GENERATOR}
                        -DMAWQUIZ_WINDOWS_TESTS=sometimes
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(status EQUAL 0 OR NOT log MATCHES "MAWQUIZ_WINDOWS_TESTS is \"sometimes\"")
  message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=sometimes was taken:\n${log}")
endif()
message(STATUS "MAWQUIZ_WINDOWS_TESTS=sometimes: refused")
file(REMOVE_RECURSE ${WORK})
