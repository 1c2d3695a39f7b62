# Cross-compiles Windows x64 executables with Debian's mingw-w64 (the posix thread variant of
# g++-mingw-w64-x86-64-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MAWQUIZ_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${MAWQUIZ_MINGW_TRIPLET}-g++-posix ${MAWQUIZ_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MAWQUIZ_MINGW_TRIPLET}-windres)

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
