cmake_minimum_required(VERSION 3.25)
# Reads the resources of each of the two programs that FILES lists back with windres and checks
# the version information (DESCRIPTIONS in the same order, ProductName MAWQUIZ, VERSION) and the
# manifest (run as the invoking user; Windows 7 to 11 supported). Run as:
# cmake -DWINDRES=... -DFILES=mawquiz-files-<config>.txt -DDESCRIPTIONS=a;b -DVERSION=1.2.3
#       -P check-resources.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_read_files(${FILES})
string(REPLACE "." ", " numeric "${VERSION}")
set(supported_os
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a"  # Windows 7
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38"  # Windows 8
    "1f676c76-80e1-4239-95bb-83d0f6d0da78"  # Windows 8.1
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a") # Windows 10 and 11
set(failures "")
foreach(executable description IN ZIP_LISTS MAWQUIZ_PROGRAMS DESCRIPTIONS)
  mawquiz_output_of(resources COMMAND ${WINDRES} -i ${executable} -O rc)
  get_filename_component(name ${executable} NAME)
  set(expected
      "FILEVERSION ${numeric}, 0"
      "PRODUCTVERSION ${numeric}, 0"
      "VALUE \"FileDescription\", \"${description}\""
      "VALUE \"FileVersion\", \"${VERSION}\""
      "VALUE \"ProductName\", \"MAWQUIZ\""
      "VALUE \"ProductVersion\", \"${VERSION}\""
      "VALUE \"OriginalFilename\", \"${name}\""
      "1 24 /* RT_MANIFEST */"
      "<requestedExecutionLevel level=\"\"asInvoker\"\""
      "<assemblyIdentity type=\"\"win32\"\" name=\"\"MAWQUIZ.")
  foreach(id IN LISTS supported_os)
    list(APPEND expected "<supportedOS Id=\"\"{${id}}\"\"/>")
  endforeach()
  foreach(text IN LISTS expected)
    string(FIND "${resources}" "${text}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n  ${name}: no ${text}")
    endif()
  endforeach()
  string(REGEX MATCHALL "1 24 /\\* RT_MANIFEST \\*/" manifests "${resources}")
  list(LENGTH manifests count)
  if(NOT count EQUAL 1)
    string(APPEND failures "\n  ${name}: ${count} manifests, not one")
  endif()
  message(STATUS "${name}: \"${description}\", version ${VERSION}, manifest asInvoker")
endforeach()
if(failures)
  message(FATAL_ERROR "resources missing or wrong:${failures}")
endif()
