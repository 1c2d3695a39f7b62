cmake_minimum_required(VERSION 3.25)
# The documents in the programs' own words and numbers. Four checks, each of which lists every
# failure it finds:
# - Facts: where one fact must stand in two documents (README.txt, which players read in the
#   zip, cannot link to the reference; behaviour.md tells a rule where it spans the programs and
#   systems), it stands there in the same words.
# - Numbers: each figure that the documents give of the programs' bounds is the one that the
#   tests take (tests/support/texts.*), which is the one that the program's own constant makes.
# - Messages: each message that the documents quote is one of the programs' texts, as the tests
#   hold them (tests/support/texts.*, printed by texts-tool; texts.recorded-lines checks that
#   the programs print nothing else), and each manual page quotes every message of its program.
# - Pictures: what the README's pictures show, as recorded when they were made, is what the
#   texts are now, and each picture's description quotes what it shows.
# Documents are compared as a reader reads them, white space and line breaks folded; manual pages
# as mandoc renders them. Run as:
# cmake -DROOT=... -DMANDOC=... -DTEXTS=<texts-tool> -P check-same-words.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(failures "")

# What texts-tool prints, one "<kind>\t<what>\t<text>" a line, as printed_<n>_kind, _what and
# _text, with printed_ids the list of their <n>. (A text is never split as a CMake list: it is
# kept whole in a variable of its own.)
mawquiz_output_of(printed COMMAND ${TEXTS})
set(printed_ids "")
set(printed_count 0)
while(NOT printed STREQUAL "")
  string(FIND "${printed}" "\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${TEXTS}: its output does not end its last line")
  endif()
  string(SUBSTRING "${printed}" 0 ${end} row)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${printed}" ${end} -1 printed)
  if(NOT row MATCHES "^([a-z-]+)\t([^\t]*)\t(.*)$")
    message(FATAL_ERROR "${TEXTS}: cannot read its line \"${row}\"")
  endif()
  set(printed_${printed_count}_kind "${CMAKE_MATCH_1}")
  set(printed_${printed_count}_what "${CMAKE_MATCH_2}")
  set(printed_${printed_count}_text "${CMAKE_MATCH_3}")
  list(APPEND printed_ids ${printed_count})
  math(EXPR printed_count "${printed_count} + 1")
endwhile()

# ---- Facts ----

# Each entry: the sentence, then the documents (relative to ROOT) that must hold it, split by
# "|"; a semicolon of the sentence is written "<semicolon>", as CMake lists split at semicolons.
set(facts
    "A reply that is not a number at all, such as \"a\" or \"yes\", marks this question and all the questions after it wrong at once.|man/MAWQUIZ.6|resources/README.txt.in"
    "A number followed by other text, such as \"2.5\" or \"2a\", answers this question, and the text after the number is read as the start of the next reply.|man/MAWQUIZ.6|resources/README.txt.in"
    "After \"2.5\" or \"2a\" that text is no number, so every question left is marked wrong at once|man/MAWQUIZ.6|resources/README.txt.in"
    "The pause after the score takes the next line of the input as its Enter, whatever that line holds, so only the lines after it reach the follow-up.|man/MAWQUIZ.6|docs/behaviour.md"
    "A line typed at the pause goes whole when it holds at most 4096 characters, its line end not counted.|man/MAWQUIZ.6|docs/behaviour.md"
    "A hard link is split where a new file takes the name: the name gets the new file, and the file's other names keep the old text.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
    "One that would be written in place is not saved over, since the write would reach its other names: that is an error.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
    "A result file that may not be written (one made read-only) is not saved over: that is an error.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
    "Root may write any file, and so replaces a read-only one<semicolon> on Windows, the read-only attribute refuses every account, administrators too.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
    "After no, or after an error, the window stays open until you press Enter, so that you can read its last line.|docs/behaviour.md|resources/README.txt.in")

string(ASCII 8 backspace)
# The text of `document` as a reader reads it, its white space folded, in `result`; manual pages
# in ASCII, with "..." for their quotations.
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
list(LENGTH facts fact_count)

# ---- Numbers ----

# Sets `result` to the number that the first group of `pattern` matches in the source `file`
# (relative to ROOT). A source that no longer holds the pattern stops the check: the constant
# has moved or changed its form, and this check must follow it.
function(source_number result file pattern)
  file(READ ${ROOT}/${file} text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${file} no longer holds /${pattern}/: where is the constant now?")
  endif()
  set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# The figures as the tests take them (texts-tool's "figure" lines), each of which must be the
# program's constant, read from its source.
foreach(p IN LISTS printed_ids)
  if(printed_${p}_kind STREQUAL "figure")
    set(figure_${printed_${p}_what} "${printed_${p}_text}")
  endif()
endforeach()
# Sets `result` to the tests' figure `name` once it is the program's figure `program`.
function(pinned_figure result name program)
  if(NOT DEFINED figure_${name})
    message(FATAL_ERROR "${TEXTS} prints no figure \"${name}\"")
  endif()
  if(NOT figure_${name} EQUAL program)
    set(failures "${failures}\n  tests/support/texts.* take ${name} to be ${figure_${name}}, \
the program's constant makes it ${program}" PARENT_SCOPE)
  endif()
  set(${result} ${figure_${name}} PARENT_SCOPE)
endfunction()

# How much of a line the quiz drops before the hand-off.
source_number(source_drop quiz/MAWQUIZ.cpp "LONGEST_LINE_REST = ([0-9]+);")
pinned_figure(drop drop ${source_drop})
# The longest answer that the follow-up reads.
source_number(source_word followup/MAWQUIZ_PART2.cpp "LONGEST_WORD = ([0-9]+);")
pinned_figure(word word ${source_word})
# The longest logon name: so many characters, each of at most so many bytes in UTF-8.
source_number(name_characters followup/MAWQUIZ_PART2.cpp "MAX_USERNAME_LENGTH = ([0-9]+);")
source_number(bytes_per_character followup/MAWQUIZ_PART2.cpp
              "username\\[MAX_USERNAME_LENGTH \\* ([0-9]+) \\+ 1\\]")
math(EXPR source_name_bytes "${name_characters} * ${bytes_per_character}")
pinned_figure(name_bytes name-bytes ${source_name_bytes})
# The largest user-dirs.dirs that is read, in KiB.
source_number(source_user_dirs_kib platform/platform-posix.cpp
              "kLongestUserDirs = ([0-9]+) \\* 1024;")
math(EXPR source_user_dirs_bytes "${source_user_dirs_kib} * 1024")
pinned_figure(user_dirs_bytes user-dirs-bytes ${source_user_dirs_bytes})
math(EXPR user_dirs_kib "${user_dirs_bytes} / 1024")
# How long a closing console window waits for the save, in milliseconds; the documents give it
# in seconds, to a tenth.
source_number(source_close_wait_ms platform/save-win32.cpp
              "WaitForSingleObject\\(saveOver, ([0-9]+)\\)")
pinned_figure(close_wait_ms close-wait-ms ${source_close_wait_ms})

math(EXPR drop_plus_one "${drop} + 1")
math(EXPR drop_plus_two "${drop} + 2")
math(EXPR drop_less_one "${drop} - 1")
math(EXPR name_bytes "${name_characters} * ${bytes_per_character}")
math(EXPR close_wait_whole "${close_wait_ms} / 1000")
math(EXPR close_wait_tenths "${close_wait_ms} % 1000 / 100")
math(EXPR close_wait_rest "${close_wait_ms} % 100")
if(NOT close_wait_rest EQUAL 0)
  message(FATAL_ERROR "the closing window's wait, ${close_wait_ms} ms, is no whole tenth of a "
                      "second: say how the documents should give it")
endif()
set(close_wait "${close_wait_whole}.${close_wait_tenths}")

# Each entry: a phrase of the documents as a regular expression, whose one group is the figure;
# the figure that the program makes; then the documents that must say it, if any, split by "|".
# Wherever the phrase stands in a document, its figure must be that one.
set(numbers
    # The drop, as a user counts the line (man/MAWQUIZ.6 counts each line that it may meet).
    "goes whole when it holds at most ([0-9]+) characters, its line end|${drop}|man/MAWQUIZ.6|docs/behaviour.md"
    "A line of ([0-9]+) characters leaves only its line end|${drop_plus_one}|man/MAWQUIZ.6"
    "From ([0-9]+) characters on|${drop_plus_two}|man/MAWQUIZ.6"
    "beyond the ([0-9]+)th character|${drop_plus_one}|man/MAWQUIZ.6"
    "after the number, goes whole when it holds at most ([0-9]+) characters|${drop_plus_one}|man/MAWQUIZ.6"
    "first character that is not a blank, at most ([0-9]+)|${drop_less_one}|man/MAWQUIZ.6"
    "([0-9]+)-character drop|${drop}"
    "a word of more than ([0-9]+) bytes|${word}|man/MAWQUIZ_PART2.6"
    "a name longer than ([0-9]+) bytes|${name_bytes}|man/MAWQUIZ_PART2.6"
    "that fits \\(([0-9]+) bytes\\)|${name_bytes}"
    "larger than ([0-9]+) KiB|${user_dirs_kib}|man/MAWQUIZ_PART2.6"
    "over ([0-9]+) KiB|${user_dirs_kib}"
    "of exactly ([0-9]+) KiB and one byte more|${user_dirs_kib}"
    "closed, for up to ([0-9.]+) s|${close_wait}|docs/behaviour.md")

file(GLOB documents RELATIVE ${ROOT} ${ROOT}/README.md ${ROOT}/docs/*.md ${ROOT}/man/*.6
     ${ROOT}/resources/README.txt.in)
foreach(document IN LISTS documents)
  string(MAKE_C_IDENTIFIER "${document}" id)
  readable(${document} text_${id})
endforeach()
foreach(entry IN LISTS numbers)
  string(REPLACE "|" ";" parts "${entry}")
  list(POP_FRONT parts phrase expected)
  foreach(document IN LISTS documents)
    string(MAKE_C_IDENTIFIER "${document}" id)
    string(REGEX MATCHALL "${phrase}" found "${text_${id}}")
    if(found)
      foreach(match IN LISTS found)
        string(REGEX MATCH "${phrase}" match "${match}")
        if(NOT CMAKE_MATCH_1 STREQUAL expected)
          string(APPEND failures "\n  ${document} says \"${match}\": the program makes it "
                                 "${expected} (/${phrase}/)")
        endif()
      endforeach()
    elseif(document IN_LIST parts)
      string(APPEND failures "\n  ${document} no longer gives the figure ${expected} "
                             "(/${phrase}/)")
    endif()
  endforeach()
endforeach()
list(LENGTH numbers number_count)

# ---- Messages ----

# The programs' texts, as texts-tool prints them from tests/support/texts.*. A message (a line or
# a prompt of its own) as message_<n> (its regular expression, anchored), message_<n>_prefix (the
# text before its first value, as a regular expression, or empty), message_<n>_shown and
# message_<n>_program (MAWQUIZ, MAWQUIZ_PART2, or both for the platform layer's own), with
# message_ids the list of their <n>. Each value, shown as <...>, matches any text of a
# quotation. The other texts (the quiz's questions and choices, the result file's line) as
# literal_<n>, with literal_ids: a quotation may give one whole.
set(message_ids "")
set(literal_ids "")
foreach(p IN LISTS printed_ids)
  string(STRIP "${printed_${p}_text}" text)
  if(printed_${p}_kind STREQUAL "message")
    string(REGEX REPLACE "([][\\^$.|?*+(){}])" "\\\\\\1" regex "${text}")
    string(REPLACE "<\\.\\.\\.>" ".+" regex "${regex}")
    set(message_${p} "^${regex}$")
    set(message_${p}_prefix "")
    string(FIND "${text}" "<...>" value)
    if(value GREATER 0)
      string(SUBSTRING "${text}" 0 ${value} prefix)
      string(STRIP "${prefix}" prefix)
      string(REGEX REPLACE "([][\\^$.|?*+(){}])" "\\\\\\1" prefix "${prefix}")
      set(message_${p}_prefix "^${prefix}$")
    endif()
    set(message_${p}_shown "${text}")
    set(message_${p}_program "${printed_${p}_what}")
    list(APPEND message_ids ${p})
  elseif(printed_${p}_kind MATCHES "^(entry|file)$" AND NOT text STREQUAL "")
    set(literal_${p} "${text}")
    list(APPEND literal_ids ${p})
  endif()
endforeach()
list(LENGTH message_ids message_count)
if(message_count EQUAL 0)
  message(FATAL_ERROR "${TEXTS} prints no message")
endif()

# Quotations that are not the programs' words, each with whose they are.
set(not_the_programs
    # Replies that a user types.
    "a" "2.5" "2a" "no thanks" "yes" "no"
    # The system's reasons, as strerror gives them.
    "No such file or directory" "Permission denied"
    # Windows' own buttons, menus and dialogs, in the players' read-me.
    "Extract All..." "Extract" "Windows protected your PC" "More info" "Run anyway"
    "Open File - Security Warning" "Do you want to run this file?" "Run"
    # The players' read-me, quoted in behaviour.md: a fact above.
    "After no, or after an error, the window stays open until you press Enter, so that you can read its last line.")

# The quotations of `document`, white space folded and trimmed, as <prefix>_<n>, with
# <prefix>_ids the list of their <n>: in a manual page, what mandoc renders in its double quotes
# (“ ”, where its literal text keeps straight ones); elsewhere, what stands in straight double
# quotes.
string(ASCII 1 open_quote)
string(ASCII 2 close_quote)
function(quotations document prefix)
  if(document MATCHES "\\.6$")
    mawquiz_output_of(text COMMAND ${MANDOC} -Tutf8 -O width=500 ${ROOT}/${document})
    string(REGEX REPLACE ".${backspace}" "" text "${text}")
    string(REPLACE "“" "${open_quote}" text "${text}")
    string(REPLACE "”" "${close_quote}" text "${text}")
    string(REPLACE "⟨" "<" text "${text}")
    string(REPLACE "⟩" ">" text "${text}")
  else()
    file(READ ${ROOT}/${document} text)
    string(REGEX REPLACE "\"([^\"]*)\"" "${open_quote}\\1${close_quote}" text "${text}")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(count 0)
  set(ids "")
  while(text MATCHES "${open_quote}([^${open_quote}${close_quote}]*)${close_quote}")
    set(whole "${CMAKE_MATCH_0}")
    string(STRIP "${CMAKE_MATCH_1}" quoted)
    set(${prefix}_${count} "${quoted}" PARENT_SCOPE)
    list(APPEND ids ${count})
    math(EXPR count "${count} + 1")
    string(FIND "${text}" "${whole}" at)
    string(LENGTH "${whole}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${text}" ${after} -1 text)
  endwhile()
  set(${prefix}_ids "${ids}" PARENT_SCOPE)
endfunction()

# Each quotation of these documents is a message, the text before a message's first value (as
# the read-me quotes "Error starting MAWQUIZ_PART2:" before it says "and why"), another of the
# programs' texts whole (the result file's line), or listed above.
set(quoting man/MAWQUIZ.6 man/MAWQUIZ_PART2.6 resources/README.txt.in README.md docs/behaviour.md)
set(quotation_total 0)
foreach(document IN LISTS quoting)
  quotations(${document} quote)
  list(LENGTH quote_ids quote_count)
  math(EXPR quotation_total "${quotation_total} + ${quote_count}")
  foreach(q IN LISTS quote_ids)
    set(quoted "${quote_${q}}")
    if(quoted IN_LIST not_the_programs)
      continue()
    endif()
    set(known FALSE)
    foreach(m IN LISTS message_ids)
      if(quoted MATCHES "${message_${m}}" OR (NOT message_${m}_prefix STREQUAL ""
                                               AND quoted MATCHES "${message_${m}_prefix}"))
        set(known TRUE)
        break()
      endif()
    endforeach()
    foreach(l IN LISTS literal_ids)
      if(known)
        break()
      endif()
      if(quoted STREQUAL literal_${l})
        set(known TRUE)
      endif()
    endforeach()
    if(NOT known)
      string(APPEND failures "\n  ${document} quotes \"${quoted}\", which the programs never "
                             "show")
    endif()
  endforeach()
endforeach()

# Each manual page quotes every message of its program, and the platform layer's texts, which
# both programs show.
set(page_of_MAWQUIZ man/MAWQUIZ.6)
set(page_of_MAWQUIZ_PART2 man/MAWQUIZ_PART2.6)
foreach(page man/MAWQUIZ.6 man/MAWQUIZ_PART2.6)
  quotations(${page} quote)
  foreach(m IN LISTS message_ids)
    if(NOT message_${m}_program STREQUAL "both"
       AND NOT page_of_${message_${m}_program} STREQUAL page)
      continue()
    endif()
    set(quoted_there FALSE)
    foreach(q IN LISTS quote_ids)
      if(quote_${q} MATCHES "${message_${m}}")
        set(quoted_there TRUE)
        break()
      endif()
    endforeach()
    if(NOT quoted_there)
      string(APPEND failures "\n  ${page} does not quote \"${message_${m}_shown}\" "
                             "(${message_${m}_program})")
    endif()
  endforeach()
endforeach()

# ---- Pictures ----

# What each picture shows, as texts-tool printed it when the pictures were made (the pictures
# target), must be what the texts are now: else the picture shows old words.
set(pictures_file docs/pictures-texts.txt)
file(STRINGS ${ROOT}/${pictures_file} recorded_rows ENCODING UTF-8)
set(recorded "")
foreach(row IN LISTS recorded_rows)
  if(NOT row MATCHES "^#")
    string(APPEND recorded "${row}\n")
  endif()
endforeach()
set(now "")
set(picture_names "")
foreach(p IN LISTS printed_ids)
  if(printed_${p}_kind STREQUAL "picture")
    string(APPEND now "${printed_${p}_what}\t${printed_${p}_text}\n")
    string(MAKE_C_IDENTIFIER "${printed_${p}_what}" picture)
    if(NOT printed_${p}_what IN_LIST picture_names)
      list(APPEND picture_names "${printed_${p}_what}")
      set(shows_${picture} "")
    endif()
    string(STRIP "${printed_${p}_text}" line)
    string(REGEX REPLACE "[ \t]+" " " line "${line}")
    list(APPEND shows_${picture} "${line}")
  endif()
endforeach()
if(NOT recorded STREQUAL now)
  string(APPEND failures "\n  the pictures docs/*.png show other words than tests/support/texts.* "
                         "hold now: make them again (cmake --build <build> --target pictures), "
                         "which writes ${pictures_file} too; ${pictures_file} differs from what "
                         "${TEXTS} prints now")
endif()
# Each picture of the README is one of them, and what its description quotes is what it shows.
readable(README.md readme)
string(REGEX MATCHALL "!\\[[^]]*\\]\\([^)]*\\.png\\)" images "${readme}")
set(picture_total 0)
foreach(image IN LISTS images)
  string(REGEX MATCH "^!\\[([^]]*)\\]\\(([^)]*)\\)$" image "${image}")
  set(alt "${CMAKE_MATCH_1}")
  set(picture "${CMAKE_MATCH_2}")
  math(EXPR picture_total "${picture_total} + 1")
  if(NOT picture IN_LIST picture_names)
    string(APPEND failures "\n  README.md shows ${picture}, of which ${TEXTS} knows nothing")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${picture}" id)
  string(REGEX MATCHALL "\"[^\"]*\"" quoted_in_alt "${alt}")
  foreach(quoted IN LISTS quoted_in_alt)
    string(REGEX REPLACE "^\"|\"$" "" quoted "${quoted}")
    string(STRIP "${quoted}" quoted)
    if(NOT quoted IN_LIST shows_${id})
      string(APPEND failures "\n  README.md describes ${picture} with \"${quoted}\", which it "
                             "does not show")
    endif()
  endforeach()
endforeach()
list(LENGTH picture_names picture_count)
if(NOT picture_total EQUAL picture_count)
  string(APPEND failures "\n  README.md shows ${picture_total} pictures, ${TEXTS} knows of "
                         "${picture_count}")
endif()

if(failures)
  message(FATAL_ERROR "the documents depart from the programs' words or from each other:"
                      "${failures}")
endif()
message(STATUS "${fact_count} facts in the same words wherever they stand, ${number_count} "
               "figures as the programs make them, ${message_count} messages of the programs "
               "quoted in their manual pages, ${quotation_total} quotations checked, and "
               "${picture_count} pictures showing the programs' words")
