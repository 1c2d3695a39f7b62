# Which parts of the tests must run, and what a part does when a tool it needs is missing.

# MAWQUIZ_WINDOWS_TESTS takes AUTO or any of CMake's truth values, in any case (ON, OFF, TRUE,
# FALSE, YES, NO, 1, 0, ...); MAWQUIZ_WINDOWS_LEG is what it means: AUTO, ON or OFF.
set(MAWQUIZ_WINDOWS_TESTS AUTO CACHE STRING
    "Run the tests against the Windows executables under Wine: AUTO (when mingw-w64 and Wine are installed), ON or OFF")
set_property(CACHE MAWQUIZ_WINDOWS_TESTS PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${MAWQUIZ_WINDOWS_TESTS}" windows_tests)
if(windows_tests STREQUAL "AUTO")
  set(MAWQUIZ_WINDOWS_LEG AUTO)
elseif(windows_tests MATCHES "^(1|ON|YES|TRUE|Y)$")
  set(MAWQUIZ_WINDOWS_LEG ON)
elseif(windows_tests MATCHES "^(0|OFF|NO|FALSE|N)$")
  set(MAWQUIZ_WINDOWS_LEG OFF)
else()
  message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS is \"${MAWQUIZ_WINDOWS_TESTS}\": use AUTO, ON or OFF")
endif()

# Sets `found` to whether every program named by the variables after `hint` was found. `leg`
# (native or windows) is the leg that the part belongs to. When a program is missing: with
# MAWQUIZ_WINDOWS_TESTS on, configuring fails for a part of the Windows leg; otherwise the test
# `name` says why that part did not run, and is skipped, except where CI is set to a true value,
# where it fails.
function(mawquiz_require name leg hint found)
  if(NOT leg MATCHES "^(native|windows)$")
    message(FATAL_ERROR "mawquiz_require(${name}): the leg is native or windows, not \"${leg}\"")
  endif()
  set(missing "")
  foreach(tool IN LISTS ARGN)
    if(NOT ${tool})
      string(APPEND missing " ${tool}")
    endif()
  endforeach()
  set(${found} TRUE PARENT_SCOPE)
  if(missing)
    if(MAWQUIZ_WINDOWS_LEG STREQUAL "ON" AND leg STREQUAL "windows")
      message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=${MAWQUIZ_WINDOWS_TESTS}, but not found:${missing}")
    endif()
    mawquiz_skip_test(${name} "${hint} (not found:${missing})")
    set(${found} FALSE PARENT_SCOPE)
  endif()
endfunction()
