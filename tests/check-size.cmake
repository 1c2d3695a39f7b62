cmake_minimum_required(VERSION 3.25)
# Checks that each of EXECUTABLES is at most 1.05 times the size of MINIMAL, the smallest
# static iostream program built by the same compiler with -O2 -static -s: whatever more it
# holds (debug information, symbols) is not shipped. Run as:
# cmake -DEXECUTABLES=a.exe;b.exe -DMINIMAL=minimal.exe -P check-size.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ratio.cmake)
file(SIZE ${MINIMAL} minimal)
foreach(executable IN LISTS EXECUTABLES)
  file(SIZE ${executable} size)
  mawquiz_ratio(${size} ${minimal} 105 ratio within)
  message(STATUS "${executable}: ${size} bytes, ${ratio} times the ${minimal} bytes of the "
                 "minimal program")
  if(NOT within)
    message(FATAL_ERROR "${executable} is ${size} bytes, more than 1.05 times the minimal "
                        "program's ${minimal}: is it stripped?")
  endif()
endforeach()
