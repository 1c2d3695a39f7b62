cmake_minimum_required(VERSION 3.25)
# Runs QUIZ, alone in a folder so that it starts no follow-up, on the replies in INPUT, and
# writes what it shows to OUTPUT as C++: cut after each prompt, an array of texts
# (kTranscript), and whole, one text (kWholeTranscript); and the line that it ends with on
# standard error (kErrorLine).
# Run as: cmake -DQUIZ=... -DINPUT=... -DOUTPUT=... -DWORK=... -P record-transcript.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${QUIZ} DESTINATION ${WORK})
get_filename_component(name ${QUIZ} NAME)
execute_process(COMMAND ${WORK}/${name} INPUT_FILE ${INPUT} OUTPUT_VARIABLE transcript
                ERROR_VARIABLE error RESULT_VARIABLE status)
# Alone, the quiz ends by saying that it cannot start its follow-up, with status 1.
if(NOT status EQUAL 1 OR NOT error MATCHES "^Error starting MAWQUIZ_PART2: [^\n]+\n$")
  message(FATAL_ERROR "${QUIZ} alone ended with ${status}:\n${error}")
endif()
set(whole "${transcript}")
set(prompt "): ")
set(pieces "")
string(FIND "${transcript}" "${prompt}" at)
while(NOT at EQUAL -1)
  math(EXPR end "${at} + 3")
  string(SUBSTRING "${transcript}" 0 ${end} piece)
  string(SUBSTRING "${transcript}" ${end} -1 transcript)
  string(APPEND pieces "    R\"mawquiz(${piece})mawquiz\",\n")
  string(FIND "${transcript}" "${prompt}" at)
endwhile()
string(APPEND pieces "    R\"mawquiz(${transcript})mawquiz\",\n")
string(REGEX MATCHALL "R\"mawquiz" count "${pieces}")
list(LENGTH count count)
file(WRITE ${OUTPUT}.tmp
     "// Recorded from ${name} by record-transcript.cmake.\n"
     "constexpr std::array<std::string_view, ${count}> kTranscript = {\n${pieces}};\n"
     "constexpr std::string_view kWholeTranscript = R\"mawquiz(${whole})mawquiz\";\n"
     "constexpr std::string_view kErrorLine = R\"mawquiz(${error})mawquiz\";\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
