# Cross-compiles Windows x64 executables with Debian's mingw-w64: the posix thread variant of
# g++ (g++-mingw-w64-x86-64-posix), unless CMAKE_CXX_COMPILER names another.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

include(${CMAKE_CURRENT_LIST_DIR}/find-mingw.cmake)
if(NOT CMAKE_CXX_COMPILER)
  if(NOT MAWQUIZ_MINGW_CXX)
    message(FATAL_ERROR "${MAWQUIZ_MINGW_TRIPLET}-g++-posix not found: install "
                        "g++-mingw-w64-x86-64-posix")
  endif()
  set(CMAKE_CXX_COMPILER ${MAWQUIZ_MINGW_CXX})
endif()
if(NOT CMAKE_RC_COMPILER AND MAWQUIZ_MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${MAWQUIZ_MINGW_WINDRES})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MAWQUIZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine when the build needs to run them.
include(${CMAKE_CURRENT_LIST_DIR}/find-wine.cmake)
if(MAWQUIZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MAWQUIZ_WINE})
endif()
