cmake_minimum_required(VERSION 3.25)
# Checks that each of EXECUTABLES is at most 1.05 times the size of MINIMAL, the smallest
# static iostream program built by the same compiler with -O2 -static -s: whatever more it
# holds (debug information, symbols) is not shipped. Run as:
# cmake -DEXECUTABLES=a.exe;b.exe -DMINIMAL=minimal.exe -P check-size.cmake
file(SIZE ${MINIMAL} minimal)
foreach(executable IN LISTS EXECUTABLES)
  file(SIZE ${executable} size)
  math(EXPR permille "${size} * 1000 / ${minimal}")
  math(EXPR whole "${permille} / 1000")
  math(EXPR fraction "${permille} % 1000")
  string(LENGTH "${fraction}" digits)
  if(digits LESS 3)
    string(REPEAT "0" 3 zeros)
    math(EXPR missing "3 - ${digits}")
    string(SUBSTRING "${zeros}" 0 ${missing} padding)
    set(fraction "${padding}${fraction}")
  endif()
  message(STATUS "${executable}: ${size} bytes, ${whole}.${fraction} times the ${minimal} bytes "
                 "of the minimal program")
  if(permille GREATER 1050)
    message(FATAL_ERROR "${executable} is ${size} bytes, more than 1.05 times the minimal "
                        "program's ${minimal}: is it stripped?")
  endif()
endforeach()
