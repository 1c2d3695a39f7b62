cmake_minimum_required(VERSION 3.25)
# Counts the instructions (valgrind's callgrind) of a whole run of QUIZ, alone in a folder, and
# of BASELINE, on the replies in INPUT, and fails when the quiz needs more than 1.10 times the
# instructions of the baseline that makes the same reads and one write of the whole output (and
# one of the error line that the quiz alone ends with).
# The baseline that writes line by line, as the quiz does, is counted too and shown beside it.
# Instruction counts do not depend on the machine's load.
# Run as: cmake -DVALGRIND=... -DQUIZ=... -DBASELINE=... -DINPUT=... -DWORK=...
#         -P measure.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../checks/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${QUIZ} ${BASELINE} DESTINATION ${WORK})

# Sets `result` to the instructions of a run of `program` (in WORK) with the arguments after it.
function(instructions result label program)
  execute_process(COMMAND ${VALGRIND} --tool=callgrind --callgrind-out-file=${WORK}/${label}.out
                          ${WORK}/${program} ${ARGN}
                  INPUT_FILE ${INPUT} OUTPUT_QUIET ERROR_VARIABLE log RESULT_VARIABLE status)
  # Alone, the quiz ends by saying that it cannot start its follow-up, with status 1.
  if(program STREQUAL quiz_name AND status EQUAL 1 AND log MATCHES "Error starting MAWQUIZ_PART2: ")
    set(status 0)
  endif()
  if(NOT status EQUAL 0 OR NOT log MATCHES "Collected : ([0-9]+)")
    message(FATAL_ERROR "callgrind run of ${label} failed (${status}):\n${log}")
  endif()
  message(STATUS "${label}: ${CMAKE_MATCH_1} instructions")
  set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

get_filename_component(quiz_name ${QUIZ} NAME)
get_filename_component(baseline_name ${BASELINE} NAME)
instructions(quiz "quiz" ${quiz_name})
instructions(one_write "baseline, one write" ${baseline_name})
instructions(line_by_line "baseline, line by line" ${baseline_name} lines)

mawquiz_ratio(${quiz} ${line_by_line} 100 line_ratio ignored)
message(STATUS "quiz / baseline writing line by line: ${line_ratio}")
mawquiz_ratio(${quiz} ${one_write} 110 ratio within)
message(STATUS "quiz / baseline writing once: ${ratio} (at most 1.10)")
if(NOT within)
  message(FATAL_ERROR "a quiz run costs ${ratio} times the instructions of the baseline that "
                      "makes the same reads and one write, more than 1.10")
endif()
