cmake_minimum_required(VERSION 3.25)
# Checks that the native quiz carries only its own code: of the services that only the
# follow-up uses (the account database, starting the web handler, file streams), QUIZ imports
# none, while FOLLOWUP, as a check of the check, imports them. With full RELRO every import is
# bound when the program starts, so each one costs every run. Run as:
# cmake -DREADELF=... -DQUIZ=... -DFOLLOWUP=... -P check-native-imports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

# Sets `result` to the names of the symbols that `program` imports, demangled.
function(imports_of program result)
  mawquiz_output_of(symbols COMMAND ${READELF} --wide --dyn-syms --demangle ${program})
  string(REGEX MATCHALL "[^\n]* UND [^\n]+" undefined "${symbols}")
  set(names "")
  foreach(line IN LISTS undefined)
    string(REGEX REPLACE ".* UND +" "" name "${line}")
    if(NOT name STREQUAL "")
      list(APPEND names "${name}")
    endif()
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

set(followup_services getpwuid posix_spawn basic_ofstream basic_ifstream basic_filebuf
                      basic_fstream)

# Sets `result` to the imports of `names` that belong to the follow-up's services.
function(services_in names result)
  set(found "")
  foreach(name IN LISTS names)
    foreach(service IN LISTS followup_services)
      string(FIND "${name}" "${service}" at)
      if(NOT at EQUAL -1)
        list(APPEND found "${name}")
      endif()
    endforeach()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

imports_of(${QUIZ} quiz_imports)
imports_of(${FOLLOWUP} followup_imports)
services_in("${quiz_imports}" in_quiz)
services_in("${followup_imports}" in_followup)
list(LENGTH quiz_imports quiz_count)
list(LENGTH followup_imports followup_count)
message(STATUS "MAWQUIZ imports ${quiz_count} symbols, MAWQUIZ_PART2 ${followup_count}")
if(NOT in_followup)
  message(FATAL_ERROR "the follow-up imports none of [${followup_services}]: the check "
                      "cannot tell them apart any more")
endif()
if(in_quiz)
  string(REPLACE ";" "\n  " listed "${in_quiz}")
  message(FATAL_ERROR "MAWQUIZ imports the follow-up's services:\n  ${listed}")
endif()
