cmake_minimum_required(VERSION 3.25)
# The formatting check of CI: clang-format, by the tree's .clang-format, would change none of the
# C++ files that git tracks (git ls-files '*.cpp' '*.h'). Each file that it would change is
# named, with the lines, and the check fails. The build's format_check target and .ci/run both
# run it. Run as:
# cmake -DROOT=<the tree's top> -P check-format.cmake
find_program(GIT NAMES git)
find_program(CLANG_FORMAT NAMES clang-format)
if(NOT GIT OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "the formatting check needs git and clang-format: install git clang-format")
endif()
execute_process(COMMAND ${GIT} ls-files "*.cpp" "*.h" WORKING_DIRECTORY ${ROOT}
                OUTPUT_VARIABLE sources RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${ROOT}: the check needs a git checkout")
endif()
string(STRIP "${sources}" sources)
string(REPLACE "\n" ";" sources "${sources}")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources} WORKING_DIRECTORY ${ROOT}
                RESULT_VARIABLE formatted)
if(NOT formatted EQUAL 0)
  message(FATAL_ERROR "clang-format would change the files above: run clang-format -i on them")
endif()
list(LENGTH sources count)
message("clang-format would change none of the ${count} C++ files")
