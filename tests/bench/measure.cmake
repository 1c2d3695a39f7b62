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
# The ratio to three places, rounded; the check itself is exact.
math(EXPR thousandths "(${quiz} * 1000 + ${baseline} / 2) / ${baseline}")
math(EXPR whole "${thousandths} / 1000")
math(EXPR fraction "${thousandths} % 1000 + 1000")
string(SUBSTRING "${fraction}" 1 3 fraction)
message(STATUS "quiz / baseline: ${whole}.${fraction} (at most 1.10)")
math(EXPR allowed "${baseline} * 110")
math(EXPR needed "${quiz} * 100")
if(needed GREATER allowed)
  message(FATAL_ERROR "a quiz run costs ${whole}.${fraction} times the instructions of the "
                      "baseline, more than 1.10")
endif()
