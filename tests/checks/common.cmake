# What the check scripts share.

# Sets `result` to the standard output of the command after COMMAND, which must succeed: the
# script stops with its standard error otherwise.
function(mawquiz_output_of result)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND")
  execute_process(COMMAND ${arg_COMMAND} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN arg_COMMAND " " command)
    message(FATAL_ERROR "${command} failed (${status}): ${errors}")
  endif()
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

# Sets `text` to numerator / denominator with three decimals, rounded, and `within` to whether
# numerator <= denominator * percent / 100, compared exactly.
function(mawquiz_ratio numerator denominator percent text within)
  math(EXPR thousandths "(${numerator} * 1000 + ${denominator} / 2) / ${denominator}")
  math(EXPR whole "${thousandths} / 1000")
  math(EXPR fraction "${thousandths} % 1000 + 1000")
  string(SUBSTRING "${fraction}" 1 3 fraction)
  set(${text} "${whole}.${fraction}" PARENT_SCOPE)
  math(EXPR needed "${numerator} * 100")
  math(EXPR allowed "${denominator} * ${percent}")
  if(needed GREATER allowed)
    set(${within} FALSE PARENT_SCOPE)
  else()
    set(${within} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Reads `files`, the list that a Windows build writes of what it made ("<target>=<path>" lines,
# mawquiz-files-<config>.txt), into variables named after the targets, MAWQUIZ_FILE_<target>,
# and sets MAWQUIZ_PROGRAMS to the two shipped programs.
macro(mawquiz_read_files files)
  if(NOT EXISTS "${files}")
    message(FATAL_ERROR "${files} not found: has the Windows build run?")
  endif()
  file(STRINGS "${files}" mawquiz_entries)
  foreach(mawquiz_entry IN LISTS mawquiz_entries)
    string(REGEX MATCH "^([A-Za-z0-9_]+)=(.+)$" mawquiz_matched "${mawquiz_entry}")
    if(mawquiz_matched)
      set(MAWQUIZ_FILE_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(MAWQUIZ_PROGRAMS "${MAWQUIZ_FILE_MAWQUIZ};${MAWQUIZ_FILE_MAWQUIZ_PART2}")
endmacro()

# Ends the script with "skipped: <reason>", which the tests that run it count as skipped, and
# writes the skip into the record of skips for the summary: the file SKIPPED_TEST in the folder
# SKIP_RECORDS, the test's name on its first line and the reason below it, which the script is
# given with mawquiz_skip_arguments (tests/cmake/skips.cmake). Where CI is set to a true value
# (as CMake reads it, the same rule as the presets' and the test programs'), nothing may be
# skipped and the script fails instead.
function(mawquiz_skip reason)
  if("$ENV{CI}")
    message(FATAL_ERROR "cannot run here, and CI=$ENV{CI} allows no skip: ${reason}")
  endif()
  if(NOT SKIPPED_TEST OR NOT SKIP_RECORDS)
    message(FATAL_ERROR "skipped, but not recorded (SKIPPED_TEST and SKIP_RECORDS not given): ${reason}")
  endif()
  file(WRITE "${SKIP_RECORDS}/${SKIPPED_TEST}" "${SKIPPED_TEST}\n${reason}\n")
  message("skipped: ${reason}")
endfunction()
