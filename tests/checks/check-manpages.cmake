cmake_minimum_required(VERSION 3.25)
# Checks the manual pages PAGES: Debian's mandoc finds nothing to warn about
# (-Tlint -Wwarning), and each rendered page has the sections a reader looks for. Then installs
# the build BUILD into WORK and checks that the pages land in share/man/man6, and that the
# installed documents' relative links lead to installed files. Run as:
# cmake -DMANDOC=... -DPAGES=a.6;b.6 -DBUILD=... -DWORK=... -P check-manpages.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(sections NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES ENVIRONMENT "SEE ALSO")
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME)
  execute_process(COMMAND ${MANDOC} -Tlint -Wwarning ${page} RESULT_VARIABLE status
                  OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
  if(NOT status EQUAL 0 OR NOT lint STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint -Wwarning ${name} (status ${status}):\n${lint}")
  endif()
  # Rendered as Markdown: plain text, with each section heading on a line "# <name>".
  mawquiz_output_of(rendered COMMAND ${MANDOC} -Tmarkdown ${page})
  foreach(section IN LISTS sections)
    string(REGEX MATCH "(^|\n)# ${section}\n" found "${rendered}")
    if(NOT found)
      message(FATAL_ERROR "${name} has no section ${section}")
    endif()
  endforeach()
  message(STATUS "${name}: no warnings; sections ${sections}")
endforeach()

file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed:\n${log}")
endif()
foreach(page IN LISTS PAGES)
  get_filename_component(name ${page} NAME)
  set(installed ${WORK}/share/man/man6/${name})
  if(NOT EXISTS ${installed})
    message(FATAL_ERROR "cmake --install does not put ${name} in share/man/man6")
  endif()
  message(STATUS "installed: ${installed}")
endforeach()

# The installed documents link only to what is installed: the README's and docs' relative links
# and pictures, the manual pages beside them included, lead to a file of the install tree.
file(GLOB_RECURSE documents ${WORK}/share/doc/*.md)
if(NOT documents)
  message(FATAL_ERROR "cmake --install puts no document in share/doc")
endif()
set(dead "")
foreach(document IN LISTS documents)
  file(READ ${document} text)
  get_filename_component(folder ${document} DIRECTORY)
  # A square bracket would keep CMake from splitting the list of links at its semicolons.
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE "[" "<" text "${text}")
  string(REGEX MATCHALL ">\\([^)# ]+" links "${text}")
  foreach(link IN LISTS links)
    string(SUBSTRING "${link}" 2 -1 target)
    if(NOT target MATCHES "^[a-z]+:" AND NOT EXISTS ${folder}/${target})
      file(RELATIVE_PATH shown ${WORK} ${document})
      string(APPEND dead "\n  ${shown}: ${target}")
    endif()
  endforeach()
endforeach()
if(dead)
  message(FATAL_ERROR "installed documents link to what is not installed:${dead}")
endif()
list(LENGTH documents count)
message(STATUS "${count} installed documents, every relative link leads to an installed file")
file(REMOVE_RECURSE ${WORK})
