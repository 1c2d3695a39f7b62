cmake_minimum_required(VERSION 3.25)
# The documents in the programs' own words and numbers. Three checks, each of which lists every
# failure it finds:
# - Facts: where one fact must stand in two documents (README.txt, which players read in the
#   zip, cannot link to the reference; behaviour.md tells a rule where it spans the programs and
#   systems), it stands there in the same words.
# - Numbers: each figure that the documents give of the programs' bounds is the one that the
#   program's own constant makes.
# - Messages: each message that the documents quote is a message of the programs, as their
#   sources write it, and each manual page quotes every message that its program shows.
# Documents are compared as a reader reads them, white space and line breaks folded; manual pages
# as mandoc renders them. Run as:
# cmake -DROOT=... -DMANDOC=... -P check-same-words.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(failures "")

# ---- Facts ----

# Each entry: the sentence, then the documents (relative to ROOT) that must hold it, split by
# "|"; a semicolon of the sentence is written "<semicolon>", as CMake lists split at semicolons.
set(facts
    "A reply that is not a number at all, such as \"a\" or \"yes\", marks this question and all the questions after it wrong at once.|man/MAWQUIZ.6|resources/README.txt.in"
    "A number followed by other text, such as \"2.5\" or \"2a\", answers this question, and the text after the number is read as the start of the next reply.|man/MAWQUIZ.6|resources/README.txt.in"
    "After \"2.5\" or \"2a\" that text is no number, so every question left is marked wrong at once|man/MAWQUIZ.6|resources/README.txt.in"
    "The pause after the score takes the next line of the input as its Enter, whatever that line holds, so only the lines after it reach the follow-up.|man/MAWQUIZ.6|docs/behaviour.md"
    "A line typed at the pause goes whole when it holds at most 4096 characters, its line end not counted.|man/MAWQUIZ.6|docs/behaviour.md"
    "A hard link is split: the name gets the new file, and the file's other names keep the old text.|man/MAWQUIZ_PART2.6|docs/behaviour.md"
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

# How much of a line the quiz drops before the hand-off.
source_number(drop quiz/MAWQUIZ.cpp "LONGEST_LINE_REST = ([0-9]+);")
# The longest answer that the follow-up reads.
source_number(word followup/MAWQUIZ_PART2.cpp "LONGEST_WORD = ([0-9]+);")
# The longest logon name: so many characters, each of at most so many bytes in UTF-8.
source_number(name_characters followup/MAWQUIZ_PART2.cpp "MAX_USERNAME_LENGTH = ([0-9]+);")
source_number(bytes_per_character followup/MAWQUIZ_PART2.cpp
              "username\\[MAX_USERNAME_LENGTH \\* ([0-9]+) \\+ 1\\]")
# The largest user-dirs.dirs that is read, in KiB.
source_number(user_dirs_kib platform/platform-posix.cpp "kLongestUserDirs = ([0-9]+) \\* 1024;")
# How long a closing console window waits for the save, in milliseconds; the documents give it
# in seconds, to a tenth.
source_number(close_wait_ms platform/save-win32.cpp
              "WaitForSingleObject\\(saveOver, ([0-9]+)\\)")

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

# What the programs show is read from their sources. A message is a line of output: the text
# and values of one or more output statements in a row (`std::cout << ...;`, `std::cerr << ...;`,
# `platform::writeOutput(...);`), up to a line end ("\n" or std::endl) or to other code between
# the statements. Each value is shown as <...> and matches any text of a quotation. Lines whose
# text holds no letter (a question's own text, a numbered choice) are no messages. The platform
# layer shows its own few texts; they are its literals of two words or more (its one-word
# literals are names: of files, functions, verbs).
set(program_sources quiz/MAWQUIZ.cpp followup/MAWQUIZ_PART2.cpp)
file(GLOB platform_sources RELATIVE ${ROOT} ${ROOT}/platform/*.cpp)
set(literal_re "\"([^\"\\\\]|\\\\.)*\"")
set(statement_re
    "(std::c(out|err)[ \t\n]*<<([^;\"]|${literal_re})*|platform::writeOutput\\([^;]*\\));")

# `text` without its comments (whole lines of them, and those after code) and with its
# character literals blank, so that a '"' starts no string literal. (A string literal of these
# sources holds no blank followed by //, and no single character between apostrophes.)
function(without_comments text result)
  string(REGEX REPLACE "(^|\n)[ \t]*//[^\n]*" "\\1" text "${text}")
  string(REGEX REPLACE "[ \t]+//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "'([^'\\\n]|\\\\.)'" "' '" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# The characters of a C++ literal's content, its escapes resolved; a line end stays "\n".
string(ASCII 3 backslash_stand_in)
function(unescaped content result)
  string(REPLACE "\\\\" "${backslash_stand_in}" content "${content}")
  string(REPLACE "\\\"" "\"" content "${content}")
  string(REPLACE "\\'" "'" content "${content}")
  string(REPLACE "${backslash_stand_in}" "\\" content "${content}")
  set(${result} "${content}" PARENT_SCOPE)
endfunction()

# The message lines of `file`, appended as message_<n> (its regular expression, anchored),
# message_<n>_prefix (the text before its first value, as a regular expression, or empty),
# message_<n>_shown and message_<n>_file, with message_ids the list of their <n>.
set(message_count 0)
set(message_ids "")
macro(end_line)
  if(line_shown MATCHES "[A-Za-z]")
    string(REGEX REPLACE "^ +| +$" "" line_regex "${line_regex}")
    string(REGEX REPLACE "^ +| +$" "" line_prefix "${line_prefix}")
    set(message_${message_count} "^${line_regex}$")
    set(message_${message_count}_prefix "")
    if(line_values AND NOT line_prefix STREQUAL "")
      set(message_${message_count}_prefix "^${line_prefix}$")
    endif()
    string(REGEX REPLACE "^ +| +$" "" message_${message_count}_shown "${line_shown}")
    set(message_${message_count}_file "${file}")
    list(APPEND message_ids ${message_count})
    math(EXPR message_count "${message_count} + 1")
  endif()
  set(line_regex "")
  set(line_prefix "")
  set(line_shown "")
  set(line_values FALSE)
endmacro()
# Adds the literal content `piece` (a variable: a macro's arguments would resolve its escapes).
macro(add_text)
  # A line end inside the text ends the line.
  set(add_rest "${piece}")
  while(1)
    string(FIND "${add_rest}" "\\n" add_at)
    if(add_at EQUAL -1)
      set(add_part "${add_rest}")
    else()
      string(SUBSTRING "${add_rest}" 0 ${add_at} add_part)
    endif()
    unescaped("${add_part}" add_part)
    string(REGEX REPLACE "([][\\\\^$.|?*+(){}])" "\\\\\\1" add_escaped "${add_part}")
    string(APPEND line_regex "${add_escaped}")
    if(NOT line_values)
      string(APPEND line_prefix "${add_escaped}")
    endif()
    string(APPEND line_shown "${add_part}")
    if(add_at EQUAL -1)
      break()
    endif()
    end_line()
    math(EXPR add_at "${add_at} + 2")
    string(SUBSTRING "${add_rest}" ${add_at} -1 add_rest)
  endwhile()
endmacro()
macro(add_value)
  string(APPEND line_regex ".+")
  string(APPEND line_shown "<...>")
  set(line_values TRUE)
endmacro()

foreach(file IN LISTS program_sources)
  file(READ ${ROOT}/${file} source)
  without_comments("${source}" source)
  set(found_before ${message_count})
  set(line_regex "")
  set(line_prefix "")
  set(line_shown "")
  set(line_values FALSE)
  set(rest "${source}")
  while(rest MATCHES "${statement_re}")
    set(statement "${CMAKE_MATCH_0}")
    string(FIND "${rest}" "${statement}" at)
    string(SUBSTRING "${rest}" 0 ${at} gap)
    if(NOT gap MATCHES "^[ \t\n]*$")
      end_line()
    endif()
    string(LENGTH "${statement}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    if(statement MATCHES "^platform::writeOutput")
      add_value()
      continue()
    endif()
    # The elements between the << of the statement: literals (one, or several side by side),
    # std::endl, or a value.
    string(REGEX REPLACE "^std::c(out|err)[ \t\n]*|;$" "" elements "${statement}")
    while(elements MATCHES "^<<[ \t\n]*")
      string(LENGTH "${CMAKE_MATCH_0}" skip)
      string(SUBSTRING "${elements}" ${skip} -1 elements)
      if(elements MATCHES "^(${literal_re}[ \t\n]*)+")
        set(literals "${CMAKE_MATCH_0}")
        string(LENGTH "${literals}" skip)
        string(SUBSTRING "${elements}" ${skip} -1 elements)
        while(literals MATCHES "^[ \t\n]*\"(([^\"\\\\]|\\\\.)*)\"")
          set(piece "${CMAKE_MATCH_1}")
          string(LENGTH "${CMAKE_MATCH_0}" skip)
          string(SUBSTRING "${literals}" ${skip} -1 literals)
          add_text()
        endwhile()
      elseif(elements MATCHES "^([^\"<]|<[^<])+")
        set(value "${CMAKE_MATCH_0}")
        string(LENGTH "${value}" skip)
        string(SUBSTRING "${elements}" ${skip} -1 elements)
        string(STRIP "${value}" value)
        if(value STREQUAL "std::endl")
          end_line()
        elseif(NOT value STREQUAL "std::flush")
          add_value()
        endif()
      else()
        message(FATAL_ERROR "${file}: cannot read the output statement ${statement}")
      endif()
    endwhile()
  endwhile()
  end_line()
  if(message_count EQUAL found_before)
    message(FATAL_ERROR "${file}: no message found: has the form of its output changed?")
  endif()
endforeach()

# Every literal of the sources, its escapes resolved and a closing line end dropped, as
# literal_<n> (literal_ids the list of their <n>): a quotation may give one whole (the result
# file's line, an answer). The platform layer's texts among them, as platform_text_<n>
# (platform_text_ids).
set(literal_count 0)
set(literal_ids "")
set(platform_text_ids "")
foreach(file IN LISTS program_sources platform_sources)
  file(READ ${ROOT}/${file} source)
  without_comments("${source}" rest)
  while(rest MATCHES "${literal_re}")
    set(literal "${CMAKE_MATCH_0}")
    string(FIND "${rest}" "${literal}" at)
    string(LENGTH "${literal}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(REGEX REPLACE "^\"|\"$" "" literal "${literal}")
    string(REGEX REPLACE "\\\\n$" "" literal "${literal}")
    unescaped("${literal}" literal)
    set(literal_${literal_count} "${literal}")
    list(APPEND literal_ids ${literal_count})
    math(EXPR literal_count "${literal_count} + 1")
    if(file IN_LIST platform_sources AND literal MATCHES "[A-Za-z]+ [A-Za-z]+")
      set(platform_text_${literal_count} "${literal}")
      list(APPEND platform_text_ids ${literal_count})
    endif()
  endwhile()
endforeach()

# Quotations that are not the programs' words, each with whose they are.
set(not_the_programs
    # Replies that a user types.
    "a" "2.5" "2a" "no thanks"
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
# the read-me quotes "Error starting MAWQUIZ_PART2:" before it says "and why"), a literal of the
# sources, or listed above.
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
set(page_of_quiz/MAWQUIZ.cpp man/MAWQUIZ.6)
set(page_of_followup/MAWQUIZ_PART2.cpp man/MAWQUIZ_PART2.6)
foreach(page man/MAWQUIZ.6 man/MAWQUIZ_PART2.6)
  quotations(${page} quote)
  foreach(m IN LISTS message_ids)
    if(NOT page_of_${message_${m}_file} STREQUAL page)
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
                             "(${message_${m}_file})")
    endif()
  endforeach()
  foreach(t IN LISTS platform_text_ids)
    set(quoted_there FALSE)
    foreach(q IN LISTS quote_ids)
      if(quote_${q} STREQUAL platform_text_${t})
        set(quoted_there TRUE)
        break()
      endif()
    endforeach()
    if(NOT quoted_there)
      string(APPEND failures "\n  ${page} does not quote \"${platform_text_${t}}\" (platform/)")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "the documents depart from the programs' words or from each other:"
                      "${failures}")
endif()
list(LENGTH platform_text_ids platform_text_count)
math(EXPR all_messages "${message_count} + ${platform_text_count}")
message(STATUS "${fact_count} facts in the same words wherever they stand, ${number_count} "
               "figures as the programs make them, ${all_messages} messages of the programs "
               "quoted in their manual pages, and ${quotation_total} quotations checked")
