cmake_minimum_required(VERSION 3.25)
# Checks that each of the two programs that FILES lists is hardened as the native ones are: the
# stack protector and _FORTIFY_SOURCE, whose checks come from libssp (linked in statically) and
# show as its two messages in the executable, and the loader's own protections, which the PE
# header's DllCharacteristics hold: ASLR (DYNAMIC_BASE) with high entropy (HIGH_ENTROPY_VA),
# and no code run from data (NX_COMPAT). Run as:
# cmake -DOBJDUMP=... -DFILES=mawquiz-files-<config>.txt -P check-windows-hardening.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_read_files(${FILES})
set(failures "")
foreach(executable IN LISTS MAWQUIZ_PROGRAMS)
  get_filename_component(name ${executable} NAME)
  # libssp's messages: __stack_chk_fail's, and __chk_fail's for a fortified call that overflows.
  foreach(message "*** stack smashing detected ***" "*** buffer overflow detected ***")
    string(REGEX REPLACE "([*])" "[*]" pattern "${message}")
    file(STRINGS ${executable} found REGEX "${pattern}")
    if(NOT found)
      string(APPEND failures "\n  ${name}: no \"${message}\": not built with libssp's checks")
    endif()
  endforeach()
  mawquiz_output_of(headers COMMAND ${OBJDUMP} -p ${executable})
  if(NOT headers MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
    # Every PE header has the field: a listing without it is one that this check cannot read.
    string(APPEND failures "\n  ${name}: could not read DllCharacteristics in the output of "
                           "${OBJDUMP} -p, which says nothing of the program")
    continue()
  endif()
  math(EXPR characteristics "0x${CMAKE_MATCH_1}")
  foreach(flag "DYNAMIC_BASE;64" "HIGH_ENTROPY_VA;32" "NX_COMPAT;256")
    list(GET flag 0 flag_name)
    list(GET flag 1 flag_value)
    math(EXPR set "${characteristics} & ${flag_value}")
    if(set EQUAL 0)
      string(APPEND failures "\n  ${name}: ${flag_name} is not set")
    endif()
  endforeach()
  message(STATUS "${name}: libssp's checks, DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT")
endforeach()
if(failures)
  message(FATAL_ERROR "Windows hardening missing:${failures}")
endif()
