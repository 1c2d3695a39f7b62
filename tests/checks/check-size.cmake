cmake_minimum_required(VERSION 3.25)
# Checks that each of the two programs that FILES lists, less its resources (the .rsrc section:
# icon, version information, manifest) and its Authenticode signature when it is signed, is at
# most 1.05 times the size of the minimal program that FILES lists, the smallest static iostream
# program built by the same compiler with -O2 -static -s: whatever more it holds (debug
# information, symbols, library code it never calls) is not shipped. Run as:
# cmake -DOBJDUMP=... -DFILES=mawquiz-files-<config>.txt -P check-size.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_read_files(${FILES})
file(SIZE ${MAWQUIZ_FILE_minimal_iostream} minimal)
foreach(executable IN LISTS MAWQUIZ_PROGRAMS)
  file(SIZE ${executable} size)
  mawquiz_output_of(sections COMMAND ${OBJDUMP} -h ${executable})
  set(resources 0)
  if(sections MATCHES "\\.rsrc +([0-9a-f]+) ")
    math(EXPR resources "0x${CMAKE_MATCH_1}")
  endif()
  mawquiz_signature_size(${OBJDUMP} ${executable} signature)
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
