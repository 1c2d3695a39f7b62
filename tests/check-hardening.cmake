cmake_minimum_required(VERSION 3.25)
# Reads the ELF files of EXECUTABLES with readelf and checks the hardening that distributions
# give their programs: position-independent (PIE), full RELRO (relro and bind-now), a stack
# that cannot be executed, the stack protector, and with FORTIFY=ON _FORTIFY_SOURCE at level 2
# or 3, as the C library's headers took it (__USE_FORTIFY_LEVEL in the macro debug information
# of an optimized build with debug information). Run as:
# cmake -DREADELF=... -DEXECUTABLES=a;b -DFORTIFY=ON|OFF -P check-hardening.cmake
set(failures "")
foreach(executable IN LISTS EXECUTABLES)
  get_filename_component(name ${executable} NAME)
  execute_process(COMMAND ${READELF} --wide --file-header --program-headers --dynamic
                          --dyn-syms ${executable}
                  OUTPUT_VARIABLE elf RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} cannot read ${executable}")
  endif()
  if(FORTIFY)
    execute_process(COMMAND ${READELF} --wide --debug-dump=macro ${executable}
                    OUTPUT_VARIABLE macros ERROR_QUIET)
    if(NOT macros MATCHES "macro : __USE_FORTIFY_LEVEL [23]\n")
      string(APPEND failures "\n  ${name}: not built with _FORTIFY_SOURCE=2 or 3")
    endif()
  endif()

  set(checks
      "PIE|Type: +DYN .*\\(FLAGS_1\\)[^\n]*PIE"
      "RELRO|GNU_RELRO"
      "BIND_NOW|\\((BIND_NOW|FLAGS)\\)[^\n]*(BIND_NOW|NOW)|\\(FLAGS_1\\)[^\n]* NOW"
      "non-executable stack|GNU_STACK[^\n]* RW  "
      "stack protector|__stack_chk_fail")
  foreach(check IN LISTS checks)
    string(REPLACE "|" ";" parts "${check}")
    list(POP_FRONT parts what)
    list(JOIN parts "|" pattern)
    if(NOT elf MATCHES "${pattern}")
      string(APPEND failures "\n  ${name}: no ${what}")
    endif()
  endforeach()
  message(STATUS "${name}: read")
endforeach()
if(failures)
  message(FATAL_ERROR "hardening missing:${failures}")
endif()
message(STATUS "PIE, full RELRO, non-executable stack and stack protector found; "
               "_FORTIFY_SOURCE checked: ${FORTIFY}")
