cmake_minimum_required(VERSION 3.25)
# Checks that each of EXECUTABLES, less its resources (the .rsrc section: icon, version
# information, manifest), is at most 1.05 times the size of MINIMAL, the smallest static
# iostream program built by the same compiler with -O2 -static -s: whatever more it holds
# (debug information, symbols, library code it never calls) is not shipped. Run as:
# cmake -DOBJDUMP=... -DEXECUTABLES=a.exe;b.exe -DMINIMAL=minimal.exe -P check-size.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(SIZE ${MINIMAL} minimal)
foreach(executable IN LISTS EXECUTABLES)
  file(SIZE ${executable} size)
  mawquiz_output_of(sections COMMAND ${OBJDUMP} -h ${executable})
  set(resources 0)
  if(sections MATCHES "\\.rsrc +([0-9a-f]+) ")
    math(EXPR resources "0x${CMAKE_MATCH_1}")
  endif()
  math(EXPR code "${size} - ${resources}")
  mawquiz_ratio(${code} ${minimal} 105 ratio within)
  message(STATUS "${executable}: ${size} bytes, ${resources} of them resources; the rest is "
                 "${ratio} times the ${minimal} bytes of the minimal program")
  if(NOT within)
    message(FATAL_ERROR "${executable} is ${code} bytes without its resources, more than 1.05 "
                        "times the minimal program's ${minimal}: is it stripped, and does it "
                        "leave out the code it never calls?")
  endif()
endforeach()
