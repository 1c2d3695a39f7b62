cmake_minimum_required(VERSION 3.25)
# Counts the instructions (valgrind's callgrind) of a whole run of QUIZ, alone in a folder, and
# of BASELINE, on the replies in INPUT, and fails when the quiz needs more than 1.10 times the
# instructions of the baseline. Instruction counts do not depend on the machine's load.
# Run as: cmake -DVALGRIND=... -DQUIZ=... -DBASELINE=... -DINPUT=... -DWORK=...
#         -P measure.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${QUIZ} ${BASELINE} DESTINATION ${WORK})
set(counts "")
foreach(program ${QUIZ} ${BASELINE})
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${VALGRIND} --tool=callgrind --callgrind-out-file=${WORK}/${name}.out
                          ${WORK}/${name}
                  INPUT_FILE ${INPUT} OUTPUT_QUIET ERROR_VARIABLE log RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT log MATCHES "Collected : ([0-9]+)")
    message(FATAL_ERROR "callgrind run of ${name} failed (${status}):\n${log}")
  endif()
  set(${name}_instructions ${CMAKE_MATCH_1})
  list(APPEND counts ${CMAKE_MATCH_1})
  message(STATUS "${name}: ${CMAKE_MATCH_1} instructions")
endforeach()
list(GET counts 0 quiz)
list(GET counts 1 baseline)
include(${CMAKE_CURRENT_LIST_DIR}/../ratio.cmake)
mawquiz_ratio(${quiz} ${baseline} 110 ratio within)
message(STATUS "quiz / baseline: ${ratio} (at most 1.10)")
if(NOT within)
  message(FATAL_ERROR "a quiz run costs ${ratio} times the instructions of the baseline, more "
                      "than 1.10")
endif()
