cmake_minimum_required(VERSION 3.25)
# Checks that each of EXECUTABLES imports only DLLs that every Windows installation has, so
# that the executables run with nothing beside them. Run as: cmake -DOBJDUMP=...
# -DEXECUTABLES=a.exe;b.exe -P check-imports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(system_dlls advapi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll user32.dll ntdll.dll
                ucrtbase.dll)
foreach(executable IN LISTS EXECUTABLES)
  mawquiz_output_of(headers COMMAND ${OBJDUMP} -p ${executable})
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  if(NOT imports)
    message(FATAL_ERROR "${executable}: no imported DLLs found; is it a Windows executable?")
  endif()
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST system_dlls AND NOT lower MATCHES "^api-ms-win-")
      message(FATAL_ERROR "${executable} imports ${dll}, which Windows does not ship")
    endif()
    message(STATUS "${executable}: ${dll}")
  endforeach()
endforeach()
