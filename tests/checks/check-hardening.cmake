cmake_minimum_required(VERSION 3.25)
# Reads the ELF files of EXECUTABLES with readelf and checks what distributions give their
# programs: position-independent (PIE), full RELRO (relro and bind-now), a stack that cannot be
# executed, the stack protector, and with NODEBUG=ON no debug information. With FORTIFY=ON it
# also checks _FORTIFY_SOURCE at level 2 or 3 in each of SOURCES: their compile commands from
# COMMANDS (compile_commands.json) are run again in WORK, preprocessor only, and the level is
# the __USE_FORTIFY_LEVEL that the C library's headers end with. Run as:
# cmake -DREADELF=... -DEXECUTABLES=a;b -DFORTIFY=ON|OFF -DNODEBUG=ON|OFF -DCOMMANDS=...
#       -DSOURCES=a.cpp;b.cpp -DWORK=... -P check-hardening.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(failures "")

if(FORTIFY)
  file(READ ${COMMANDS} commands)
  string(JSON count LENGTH "${commands}")
  math(EXPR last "${count} - 1")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  foreach(source IN LISTS SOURCES)
    set(command "")
    foreach(i RANGE ${last})
      string(JSON file GET "${commands}" ${i} file)
      if(file STREQUAL source)
        string(JSON command GET "${commands}" ${i} command)
        string(JSON directory GET "${commands}" ${i} directory)
      endif()
    endforeach()
    get_filename_component(name ${source} NAME)
    if(NOT command)
      string(APPEND failures "
  ${name}: no compile command in ${COMMANDS}")
      continue()
    endif()
    # The same command, stopped after the preprocessor, listing the macros it ends with.
    separate_arguments(arguments UNIX_COMMAND "${command}")
    set(preprocess "")
    set(skip_next FALSE)
    foreach(argument IN LISTS arguments)
      if(skip_next)
        set(skip_next FALSE)
      elseif(argument STREQUAL "-o")
        set(skip_next TRUE)
      elseif(NOT argument STREQUAL "-c")
        list(APPEND preprocess "${argument}")
      endif()
    endforeach()
    execute_process(COMMAND ${preprocess} -E -dM -o ${WORK}/${name}.macros
                    WORKING_DIRECTORY ${directory} RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      string(APPEND failures "
  ${name}: its compile command failed again: ${errors}")
      continue()
    endif()
    file(STRINGS ${WORK}/${name}.macros level REGEX "^#define __USE_FORTIFY_LEVEL ")
    if(NOT level MATCHES "^#define __USE_FORTIFY_LEVEL [23]$")
      string(APPEND failures "
  ${name}: not built with _FORTIFY_SOURCE=2 or 3 (${level})")
    else()
      message(STATUS "${name}: ${level}")
    endif()
  endforeach()
endif()

foreach(executable IN LISTS EXECUTABLES)
  get_filename_component(name ${executable} NAME)
  mawquiz_output_of(elf COMMAND ${READELF} --wide --file-header --program-headers
                             --section-headers --dynamic --dyn-syms ${executable})
  if(NODEBUG AND elf MATCHES "\\.debug_[a-z]+")
    string(APPEND failures "\n  ${name}: carries debug information (${CMAKE_MATCH_0})")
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
               "_FORTIFY_SOURCE checked: ${FORTIFY}; no debug information checked: ${NODEBUG}")
