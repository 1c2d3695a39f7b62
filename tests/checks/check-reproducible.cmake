cmake_minimum_required(VERSION 3.25)
# Builds the Windows executables and zip twice from the last commit of SOURCE, in two clones
# with different names made at different times inside WORK, and checks that both builds give
# the same bytes. When SOURCE is no git checkout it is skipped (mawquiz_skip).
# Run as: cmake -DSOURCE=... -DGIT=... -DWORK=... -DSKIPPED_TEST=... -DSKIP_RECORDS=...
# -P check-reproducible.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(commit "")
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse HEAD OUTPUT_VARIABLE commit
                  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT commit)
  mawquiz_skip("git not found, or ${SOURCE} is not a git checkout")
  return()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out
                  WORKING_DIRECTORY ${clone})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "in ${clone}: ${ARGN} failed:\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(files MAWQUIZ.exe MAWQUIZ_PART2.exe)
set(first ${WORK}/first-clone/build/windows)
set(second ${WORK}/second-checkout-of-mawquiz/build/windows)
foreach(clone ${WORK}/first-clone ${WORK}/second-checkout-of-mawquiz)
  execute_process(COMMAND ${GIT} clone --quiet --no-hardlinks ${SOURCE} ${clone}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git clone ${SOURCE} failed")
  endif()
  run(${GIT} checkout --quiet ${commit})
  run(${CMAKE_COMMAND} --preset windows -DBUILD_TESTING=OFF)
  run(${CMAKE_COMMAND} --build --preset windows)
  run(${CMAKE_CPACK_COMMAND} --preset windows)
  # The second clone is made later, so that file times differ between the two.
  execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)
endforeach()
file(GLOB first_zips RELATIVE ${first} ${first}/*.zip)
file(GLOB second_zips RELATIVE ${second} ${second}/*.zip)
if(NOT first_zips OR NOT first_zips STREQUAL second_zips)
  message(FATAL_ERROR "zips missing or named differently: [${first_zips}], [${second_zips}]")
endif()
list(APPEND files ${first_zips} ${first_zips}.sha256)

set(differ "")
foreach(file IN LISTS files)
  file(SHA256 ${first}/${file} first_sum)
  file(SHA256 ${second}/${file} second_sum)
  file(SIZE ${first}/${file} size)
  if(first_sum STREQUAL second_sum)
    message(STATUS "${file}: identical, ${size} bytes, sha256 ${first_sum}")
  else()
    string(APPEND differ " ${file}")
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "two builds of ${commit} differ in:${differ}")
endif()
file(REMOVE_RECURSE ${WORK})
