cmake_minimum_required(VERSION 3.25)
# Checks that each of the two programs that FILES lists, less its resources (the .rsrc section:
# icon, version information, manifest) and its Authenticode signature when it is signed, is at
# most 1.05 times the size of the minimal program that FILES lists, the smallest static iostream
# program built by the same compiler with -O2 -static -s: whatever more it holds (debug
# information, symbols, library code it never calls) is not shipped. Run as:
# cmake -DOBJDUMP=... -DFILES=mawquiz-files-<config>.txt -P check-size.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_read_files(${FILES})
# Sets `result` to the hexadecimal size that `pattern` catches in what objdump's `option` lists
# of `executable`, 0 when it catches none.
function(listed_size option pattern executable result)
  mawquiz_output_of(listing COMMAND ${OBJDUMP} ${option} ${executable})
  set(size 0)
  if(listing MATCHES "${pattern}")
    math(EXPR size "0x${CMAKE_MATCH_1}")
  endif()
  set(${result} ${size} PARENT_SCOPE)
endfunction()

file(SIZE ${MAWQUIZ_FILE_minimal_iostream} minimal)
foreach(executable IN LISTS MAWQUIZ_PROGRAMS)
  file(SIZE ${executable} size)
  # Every program has a .text section: a section table without one is a listing that this check
  # cannot read, and would count no resources.
  listed_size(-h "\\.text +([0-9a-f]+) " ${executable} text)
  if(text EQUAL 0)
    message(FATAL_ERROR "could not read the section table of ${executable} in the output of "
                        "${OBJDUMP} -h, which says nothing of the program")
  endif()
  listed_size(-h "\\.rsrc +([0-9a-f]+) " ${executable} resources)
  # The signature is the certificate table, entry 4 of the data directories; absent: unsigned.
  listed_size(-p "Entry 4 +[0-9a-fA-F]+ +([0-9a-fA-F]+) +Security Directory" ${executable}
              signature)
  math(EXPR code "${size} - ${resources} - ${signature}")
  mawquiz_ratio(${code} ${minimal} 105 ratio within)
  message(STATUS "${executable}: ${size} bytes, ${resources} of them resources and ${signature} "
                 "its signature; the rest is ${ratio} times the ${minimal} bytes of the minimal "
                 "program")
  if(NOT within)
    message(FATAL_ERROR "${executable} is ${code} bytes without its resources and signature, "
                        "more than 1.05 times the minimal program's ${minimal}: is it stripped, "
                        "and does it leave out the code it never calls?")
  endif()
endforeach()
