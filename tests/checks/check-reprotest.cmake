cmake_minimum_required(VERSION 3.25)
# Builds a clone of the committed sources of SOURCE twice with Debian's reprotest, the second
# time with everything that reprotest can vary varied (the clock through faketime, the order of
# directory entries through disorderfs, locale, time zone, umask, kernel personality, CPU
# count, host and domain name, home, PATH, environment, build path), and checks that both
# builds give the same bytes. KIND says what is built and compared: "native" (the two native
# programs) or "windows" (the Windows zip and its checksum file, built with CXX and WINDRES).
# Only the user and group are not varied: that needs sudo set up for reprotest. When the builds
# differ, reprotest's diffoscope report says where. Run as:
# cmake -DSOURCE=... -DGIT=... -DREPROTEST=... -DKIND=native|windows [-DCXX=... -DWINDRES=...]
#       -DWORK=... -P check-reprotest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
mawquiz_output_of(cloned COMMAND ${GIT} clone --quiet ${SOURCE} ${WORK}/source)

set(configure "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF")
# Each build with as many jobs as the cores that reprotest gives it: one for the first, more
# for the second (its CPU count variation), so that the order of the build's steps varies too.
set(compile "cmake --build build --parallel $(nproc)")
if(KIND STREQUAL "native")
  set(build "${configure} && ${compile} && mkdir -p artifacts && "
            "cp build/MAWQUIZ build/MAWQUIZ_PART2 artifacts/")
  set(artifacts "artifacts/*")
elseif(KIND STREQUAL "windows")
  set(build "${configure} -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake "
            "-DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_RC_COMPILER=${WINDRES} && "
            "${compile} && cpack -G ZIP --config build/CPackConfig.cmake -B artifacts")
  set(artifacts "artifacts/*.zip*")
else()
  message(FATAL_ERROR "KIND is native or windows, not \"${KIND}\"")
endif()
string(JOIN "" build ${build})

execute_process(COMMAND ${REPROTEST} --source-root ${WORK}/source --variations=+all
                        --vary=-user_group --store-dir ${WORK}/differences
                        "${build} >/dev/null" "${artifacts}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "Reproduction successful")
  message(FATAL_ERROR "the ${KIND} build is not reproducible under reprotest (${status}):\n${out}")
endif()
string(REGEX MATCHALL "[0-9a-f]+  [^\n]+" checksums "${out}")
list(JOIN checksums "\n  " checksums)
message(STATUS "the ${KIND} build is reproducible under reprotest:\n  ${checksums}")
file(REMOVE_RECURSE ${WORK})
