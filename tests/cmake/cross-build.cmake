# The Windows programs cross-built beside this build: the target `name`, building in `dir`, with
# the compiler and windres that find-mingw.cmake found, in the generator of this build, of the one
# configuration `config` whatever this build's configuration, the cache entries of ARGN added.
# Where it put each file, it lists in <dir>/mawquiz-files-<config>.txt. With Makefiles, make runs
# it as a sub-make ($(MAKE)), which shares the outer build's jobs through make's jobserver; other
# generators build it with cmake --build, in their own jobs.
include(ExternalProject)
function(mawquiz_cross_build name dir config)
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_command "$(MAKE)")
  else()
    set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --config ${config})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_CXX_COMPILER=${MAWQUIZ_MINGW_CXX}
      -DCMAKE_RC_COMPILER=${MAWQUIZ_MINGW_WINDRES}
      -DCMAKE_BUILD_TYPE=${config}
      -DMAWQUIZ_WARNINGS_AS_ERRORS=${MAWQUIZ_WARNINGS_AS_ERRORS}
      -DMAWQUIZ_VIDEO_HOST=${MAWQUIZ_VIDEO_HOST}
      ${ARGN}
    BUILD_COMMAND ${build_command}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endfunction()
