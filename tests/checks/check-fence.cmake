cmake_minimum_required(VERSION 3.25)
# No test's run can reach the account's desktop. The suites run the programs behind the fence
# of tests/support (launch.h) alone; a test whose command is handed one of the programs (a
# script, such as docs.first-command) is run again here, as CTest lists it, by fence-tool canary
# (checks/fence-tool.cpp): with an empty canary over the account's home and, in the follow-up's
# place, a probe that writes to its account's desktop whatever it is given. A test that runs the
# programs unfenced leaves the probe's file on the canary's desktop. Run as:
# cmake -DCTEST=... -DBUILD=... -DSELF=<this test> -DFENCE=<fence-tool> -DQUIZ=<MAWQUIZ>
#       -DFOLLOWUP=<MAWQUIZ_PART2> -DPROBE=<desktop_probe> -DWORK=... -P check-fence.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

# The list alone: the run that this test is part of keeps its record of skips.
execute_process(COMMAND ${CMAKE_COMMAND} -E env MAWQUIZ_SKIP_RECORDS_KEPT=1
                        ${CTEST} --test-dir ${BUILD} --show-only=json-v1 OUTPUT_VARIABLE json
                ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only=json-v1 failed (${status}):\n${errors}")
endif()

# The commands of the tests that name QUIZ or FOLLOWUP, for fence-tool: one argument a line,
# the working folder first, a blank line after each.
set(commands "")
set(names "")
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
foreach(test RANGE ${last})
  # Each test's entry taken out once: string(JSON) reads the whole text it is given each time.
  string(JSON entry GET "${json}" tests ${test})
  string(JSON name GET "${entry}" name)
  string(JSON length ERROR_VARIABLE no_command LENGTH "${entry}" command)
  if(name STREQUAL SELF OR no_command)
    continue()
  endif()
  set(folder ${BUILD})
  string(JSON properties ERROR_VARIABLE none LENGTH "${entry}" properties)
  if(NOT none AND properties GREATER 0)
    math(EXPR end "${properties} - 1")
    foreach(property RANGE ${end})
      string(JSON property_name GET "${entry}" properties ${property} name)
      if(property_name STREQUAL "WORKING_DIRECTORY")
        string(JSON folder GET "${entry}" properties ${property} value)
      endif()
    endforeach()
  endif()
  set(block "${folder}\n")
  set(handed FALSE)
  math(EXPR end "${length} - 1")
  foreach(at RANGE ${end})
    string(JSON argument GET "${entry}" command ${at})
    string(FIND "${argument}" "${QUIZ}" quiz_at)
    if(NOT quiz_at EQUAL -1)
      set(handed TRUE)
    endif()
    string(APPEND block "${argument}\n")
  endforeach()
  if(handed)
    string(APPEND commands "${block}\n")
    list(APPEND names ${name})
  endif()
endforeach()
# docs.first-command runs the quiz: a check that finds no such test has lost its way.
if(NOT "docs.first-command" IN_LIST names)
  message(FATAL_ERROR "no test named docs.first-command is handed ${QUIZ}: which tests run the "
                      "programs now?")
endif()
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/commands.txt "${commands}")
list(JOIN names ", " shown)
message(STATUS "the tests handed the programs: ${shown}")
execute_process(COMMAND ${FENCE} canary ${WORK}/commands.txt ${QUIZ} ${FOLLOWUP} ${PROBE}
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said ECHO_OUTPUT_VARIABLE
                ECHO_ERROR_VARIABLE)
if(status EQUAL 77)
  mawquiz_skip("No test's run tried against a canary: ${said}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "a test's run can reach the account's desktop (above)")
endif()
