# The fuzz preset's compiler: Clang, whose libFuzzer the fuzz target needs. Where it is not
# installed the build goes on with the default compiler and the fuzz run says why it did not
# run (tests/fuzz/CMakeLists.txt), which fails only where CI allows no skip.
find_program(MAWQUIZ_CLANGXX NAMES clang++ clang++-14)
if(MAWQUIZ_CLANGXX)
  set(CMAKE_CXX_COMPILER ${MAWQUIZ_CLANGXX})
endif()
