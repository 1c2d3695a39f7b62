cmake_minimum_required(VERSION 3.25)
# A part of the tests that cannot run here: says "skipped:" and REASON, which the test counts as
# skipped, except where CI is set to a true value (CMake's: 1, ON, YES, TRUE, Y or a number
# other than 0, in any case), where nothing may be skipped and it fails. Run as:
# cmake -DREASON=... -DSKIPPED_TEST=<test> -DSKIP_RECORDS=<folder> -P skip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_skip("${REASON}")
