cmake_minimum_required(VERSION 3.25)
# Where one fact must stand in two documents (README.txt, which players read in the zip, cannot
# link to the reference; behaviour.md tells a rule where it spans the programs and systems), it
# stands there in the same words. Checks that each sentence below
# appears, word for word, in each document named with it, white space and line breaks aside.
# Manual pages are compared as mandoc renders them. Run as:
# cmake -DROOT=... -DMANDOC=... -P check-same-words.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

# Each entry: the sentence, then the documents (relative to ROOT) that must hold it, split by
# "|"; a semicolon of the sentence is written "<semicolon>", as CMake lists split at semicolons.
set(facts
    "A reply that is not a number at all, such as \"a\" or \"yes\", marks this question and all the questions after it wrong at once.|man/MAWQUIZ.6|resources/README.txt.in"
    "A number followed by other text, such as \"2.5\" or \"2a\", answers this question, and the text after the number is read as the start of the next reply.|man/MAWQUIZ.6|resources/README.txt.in"
    "After \"2.5\" or \"2a\" that text is no number, so every question left is marked wrong at once|man/MAWQUIZ.6|resources/README.txt.in"
    "The pause after the score takes the next line of the input as its Enter, whatever that line holds, so only the lines after it reach the follow-up.|man/MAWQUIZ.6|docs/behaviour.md"
    "A result file that may not be written (one made read-only) is not saved over: that is an error.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
    "Root may write any file, and so replaces a read-only one<semicolon> on Windows, the read-only attribute refuses every account, administrators too.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
    "After no, or after an error, the window stays open until you press Enter, so that you can read its last line.|docs/behaviour.md|resources/README.txt.in")

string(ASCII 8 backspace)
# The text of `document` as a reader reads it, its white space folded, in `result`.
function(readable document result)
  if(document MATCHES "\\.6$")
    mawquiz_output_of(text COMMAND ${MANDOC} -Tascii -O width=500 ${ROOT}/${document})
    # Bold and underline are overstruck: a character, a backspace, the character again.
    string(REGEX REPLACE ".${backspace}" "" text "${text}")
  else()
    file(READ ${ROOT}/${document} text)
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(fact IN LISTS facts)
  string(REPLACE "|" ";" parts "${fact}")
  list(POP_FRONT parts sentence)
  string(REPLACE "<semicolon>" ";" sentence "${sentence}")
  if(NOT parts)
    message(FATAL_ERROR "the fact \"${sentence}\" names no document")
  endif()
  foreach(document IN LISTS parts)
    readable(${document} text)
    string(FIND "${text}" "${sentence}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n  ${document} does not say: ${sentence}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "a fact told in other words in one of its places:${failures}")
endif()
list(LENGTH facts count)
message(STATUS "${count} facts in the same words wherever they stand")
