# Sets `found` to whether every program named by the variables after `hint` was found. When one
# is missing: with MAWQUIZ_WINDOWS_TESTS=ON configuring fails; otherwise the test `name` says
# why that part did not run, and is skipped, except under CI=true, where it fails.
function(mawquiz_require name hint found)
  set(missing "")
  foreach(tool IN LISTS ARGN)
    if(NOT ${tool})
      string(APPEND missing " ${tool}")
    endif()
  endforeach()
  set(${found} TRUE PARENT_SCOPE)
  if(missing)
    if(MAWQUIZ_WINDOWS_TESTS STREQUAL "ON" AND name MATCHES "^windows\\.")
      message(FATAL_ERROR "MAWQUIZ_WINDOWS_TESTS=ON, but not found:${missing}")
    endif()
    add_test(NAME ${name}
             COMMAND sh -c "echo '${hint} (not found:${missing})'; [ \"$CI\" = true ] && exit 1; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    set(${found} FALSE PARENT_SCOPE)
  endif()
endfunction()

