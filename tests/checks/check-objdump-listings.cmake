cmake_minimum_required(VERSION 3.25)
# Checks the reader of windows.imports (objdump-imports.cmake) on the import tables of one
# MAWQUIZ.exe as binutils 2.40 (Debian 12) and 2.44 (Debian 13) list them, saved in listings/:
# both give the same functions, the follow-up's services among them. And a listing of another
# form, a column more or a header that it does not know, is one that it says it cannot read,
# rather than one with fewer functions in it. Needs no Windows tool. Run as:
# cmake -P check-objdump-listings.cmake
include(${CMAKE_CURRENT_LIST_DIR}/objdump-imports.cmake)
set(listings ${CMAKE_CURRENT_LIST_DIR}/listings)

foreach(version 2.40 2.44)
  file(READ ${listings}/objdump-${version}-imports.txt listing)
  mawquiz_imported_functions("${listing}" table failure)
  if(NOT failure STREQUAL "")
    message(FATAL_ERROR "binutils ${version}'s listing not read: ${failure}")
  endif()
  foreach(function "ADVAPI32.dll: GetUserNameW" "SHELL32.dll: SHGetKnownFolderPath"
                   "SHELL32.dll: ShellExecuteExW" "KERNEL32.dll: SetDllDirectoryW")
    if(NOT function IN_LIST table)
      list(JOIN table "\n  " shown)
      message(FATAL_ERROR "binutils ${version}'s listing read without ${function}:\n  ${shown}")
    endif()
  endforeach()
  set(table_${version} "${table}")
  list(LENGTH table count_${version})
  # Every line that names a function is read: as many as the listing has below its headers.
  string(REGEX MATCHALL "\n\t[0-9a-fA-F]+[ \t][^\n]*" rows "${listing}")
  list(LENGTH rows listed)
  if(NOT count_${version} EQUAL listed)
    message(FATAL_ERROR "binutils ${version}'s listing has ${listed} functions, ${count_${version}}"
                        " read")
  endif()
endforeach()
if(NOT table_2.40 STREQUAL table_2.44)
  message(FATAL_ERROR "binutils 2.40's and 2.44's listings of one program read differently:\n"
                      "${table_2.40}\n${table_2.44}")
endif()

# Listings of forms that the reader does not know: each must be said to be unreadable.
file(READ ${listings}/objdump-2.44-imports.txt listing)
string(REPLACE "  <none>  " "  <none>  0  " one_column_more "${listing}")
string(REPLACE "Ordinal  Hint" "Hint  Ordinal" unknown_header "${listing}")
string(REGEX REPLACE "\n\t[^\n]*(SHGetKnownFolderPath|ShellExecuteExW)" "" no_function
                     "${listing}")
foreach(form one_column_more unknown_header no_function)
  mawquiz_imported_functions("${${form}}" table failure)
  if(failure STREQUAL "")
    message(FATAL_ERROR "a listing with ${form} read as if whole: ${table}")
  endif()
  message(STATUS "${form}: not read (${failure})")
endforeach()
list(LENGTH table_2.40 count)
message(STATUS "both listings read alike: ${count} functions")
