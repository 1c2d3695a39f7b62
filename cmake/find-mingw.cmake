# Finds Debian's mingw-w64 tools for x86-64 Windows (g++-mingw-w64-x86-64-posix): the g++ of the
# posix thread model, which the programs and the tests' helpers are built with, and the
# binutils beside it. The toolchain file and the native build's Windows leg both find them here,
# so that the leg checks what the cross build uses.
set(MAWQUIZ_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(MAWQUIZ_MINGW_CXX NAMES ${MAWQUIZ_MINGW_TRIPLET}-g++-posix)
find_program(MAWQUIZ_MINGW_WINDRES NAMES ${MAWQUIZ_MINGW_TRIPLET}-windres)
find_program(MAWQUIZ_MINGW_OBJDUMP NAMES ${MAWQUIZ_MINGW_TRIPLET}-objdump)
