cmake_minimum_required(VERSION 3.25)
# What CI looks for in the output of the README's first command (.ci/run) is what the tests'
# texts say (tests/support/texts.*, printed by texts-tool), and the built quiz, fed the same
# replies, shows it: a changed greeting, score line or error fails here, not only in CI. The
# replies get every question right and give Enter at the pause; the input then ends, so the
# follow-up reads no answer and ends with its error, having touched nothing. The quiz runs
# behind the suites' fence (fence-tool run), so that even a follow-up that wrote its file would
# write it into a home of the run's own. Run as:
# cmake -DROOT=... -DTEXTS=<texts-tool> -DFENCE=<fence-tool> -DQUIZ=<MAWQUIZ> -DWORK=...
#       -P check-first-command.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(failures "")

# What the texts say: the replies, and the lines that the output must show.
mawquiz_output_of(printed COMMAND ${TEXTS})
string(REGEX MATCH "first-command\treplies\t([^\n]*)\n" found "${printed}")
set(replies "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "first-command\tline\t[^\n]*\n" found "${printed}")
set(expected "")
foreach(line IN LISTS found)
  string(REGEX REPLACE "^first-command\tline\t|\n$" "" line "${line}")
  list(APPEND expected "${line}")
endforeach()
if(replies STREQUAL "" OR NOT expected)
  message(FATAL_ERROR "${TEXTS} prints no replies or no lines for the first command")
endif()

# What CI feeds and looks for.
file(READ ${ROOT}/.ci/run ci)
if(NOT ci MATCHES "\nreplies='([^']*)'\n")
  message(FATAL_ERROR ".ci/run no longer sets replies='...': where are its replies now?")
endif()
set(ci_replies "${CMAKE_MATCH_1}")
if(NOT ci MATCHES "\nfor expected in (\"[^\n]*\"); do\n")
  message(FATAL_ERROR ".ci/run no longer has its loop 'for expected in \"...\"; do': where are "
                      "the lines that it looks for now?")
endif()
string(REGEX MATCHALL "\"[^\"]*\"" ci_expected "${CMAKE_MATCH_1}")
list(TRANSFORM ci_expected REPLACE "^\"|\"$" "")
if(NOT ci_replies STREQUAL replies)
  string(APPEND failures "\n  .ci/run feeds '${ci_replies}'; the texts' full run of right "
                         "replies is '${replies}'")
endif()
if(NOT ci_expected STREQUAL expected)
  list(JOIN ci_expected "\", \"" ci_shown)
  list(JOIN expected "\", \"" shown)
  string(APPEND failures "\n  .ci/run looks for \"${ci_shown}\"; tests/support/texts.* say "
                         "\"${shown}\"")
endif()

# The built quiz, with its follow-up beside it, fed those replies (as printf reads them), behind
# the fence; its standard error with its output, as CI reads them.
string(REPLACE "\\n" "\n" input "${replies}")
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/replies.txt "${input}")
execute_process(COMMAND ${FENCE} run ${WORK}/replies.txt ${QUIZ} WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE played ERROR_VARIABLE played RESULT_VARIABLE status
                TIMEOUT 60)
if(status EQUAL 77)
  # The fence cannot be had here: what CI feeds is checked all the same.
  if(failures)
    message(FATAL_ERROR "the README's first command, as CI checks it:${failures}")
  endif()
  mawquiz_skip("The built quiz not fed CI's replies: ${played}")
  return()
endif()
foreach(line IN LISTS expected)
  string(FIND "${played}" "${line}" at)
  if(at EQUAL -1)
    string(APPEND failures "\n  the quiz fed the replies did not show \"${line}\"")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "the README's first command, as CI checks it:${failures}\n"
                      "what the quiz showed (status ${status}):\n${played}")
endif()
list(LENGTH expected count)
message(STATUS "the quiz fed CI's replies shows the ${count} lines that CI looks for, as "
               "tests/support/texts.* say them")
