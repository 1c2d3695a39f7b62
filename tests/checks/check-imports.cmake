cmake_minimum_required(VERSION 3.25)
# Checks that each of the two programs that FILES lists imports only KnownDLLs: the DLLs that
# Windows always loads from its own system folder, never from the program's folder or the
# working directory, so that a DLL of the same name planted beside a download is never loaded
# when the program starts. (What the programs load while they run is limited to the system
# folder by the programs themselves; the planting test shows it.) It also prints the table of
# functions that each program imports, and checks what docs/building.md says of it: GNU ld keeps
# the whole platform layer in a Windows program, so the quiz imports the follow-up's services
# too (the logon name, the desktop folder). Run as:
# cmake -DOBJDUMP=... -DFILES=mawquiz-files-<config>.txt -P check-imports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/objdump-imports.cmake)
mawquiz_read_files(${FILES})
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 7 to 11, as far as
# all of them list it.
set(known_dlls advapi32.dll comdlg32.dll gdi32.dll imagehlp.dll imm32.dll kernel32.dll
               msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll
               rpcrt4.dll sechost.dll setupapi.dll shell32.dll shlwapi.dll user32.dll
               wldap32.dll ws2_32.dll)
foreach(executable IN LISTS MAWQUIZ_PROGRAMS)
  mawquiz_output_of(headers COMMAND ${OBJDUMP} -p ${executable})
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  if(NOT imports)
    message(FATAL_ERROR "could not read the DLLs that ${executable} imports: no \"DLL Name:\" "
                        "line in the output of ${OBJDUMP} -p, which says nothing of the program")
  endif()
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST known_dlls)
      message(FATAL_ERROR "${executable} imports ${dll}, which is not a KnownDLL: Windows would "
                          "look for it beside the program first")
    endif()
    message(STATUS "${executable}: ${dll} (a KnownDLL)")
  endforeach()
endforeach()

# The functions that each program imports, as "<DLL>: <function>" lines. A listing that cannot be
# read whole is the check's own failure, never the program's.
mawquiz_output_of(version COMMAND ${OBJDUMP} --version)
string(REGEX REPLACE "\n.*" "" version "${version}")
foreach(executable IN LISTS MAWQUIZ_PROGRAMS)
  get_filename_component(name ${executable} NAME)
  mawquiz_output_of(headers COMMAND ${OBJDUMP} -p ${executable})
  mawquiz_imported_functions("${headers}" table failure)
  if(NOT failure STREQUAL "")
    message(FATAL_ERROR "could not read the functions that ${name} imports from the output of "
                        "${OBJDUMP} -p (${version}): ${failure}. The check reads the listings of "
                        "binutils 2.40 and 2.44 (tests/checks/objdump-imports.cmake); this says "
                        "nothing of the program.")
  endif()
  set(imports_${name} "${table}")
  list(JOIN table "\n  " shown)
  message(STATUS "${name} imports:\n  ${shown}")
endforeach()
foreach(function "ADVAPI32.dll: GetUserNameW" "SHELL32.dll: SHGetKnownFolderPath")
  if(NOT function IN_LIST imports_MAWQUIZ.exe)
    message(FATAL_ERROR "MAWQUIZ.exe no longer imports ${function}, which only the follow-up "
                        "uses: docs/building.md says it does, and must be told")
  endif()
endforeach()
