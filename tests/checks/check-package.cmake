cmake_minimum_required(VERSION 3.25)
# Makes the Windows zip of configuration BUILD_CONFIG from the build that CONFIG (its
# CPackConfig.cmake) describes, in OUTPUT, and checks it as a user who downloads it would: its
# checksum file verifies with sha256sum, and it unpacks into one folder,
# MAWQUIZ-<VERSION>-windows-x64, that holds the two executables (byte for byte those that FILES
# lists) and README.txt, and nothing else. README.txt is for players: plain text with Windows
# line ends, saying what the programs do and how to start them, where "no" leaves its file, how
# to check the download and the version, and holding no build steps. A release made while the
# video's host is the placeholder must warn. Run as:
# cmake -DCPACK=... -DCONFIG=... -DBUILD_CONFIG=Release -DOUTPUT=... -DFILES=... -DVERSION=...
#       -DVIDEO_HOST=... -DPLACEHOLDER=... -P check-package.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_read_files(${FILES})
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CPACK} -G ZIP --config ${CONFIG} -C ${BUILD_CONFIG} -B ${OUTPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
# A release made with the placeholder host says so, naming the variable that sets the host.
string(FIND "${log}" "MAWQUIZ_VIDEO_HOST is still the placeholder" warned)
if(VIDEO_HOST STREQUAL PLACEHOLDER AND warned EQUAL -1)
  message(FATAL_ERROR "cpack made a release for ${PLACEHOLDER} without a warning:\n${log}")
elseif(NOT VIDEO_HOST STREQUAL PLACEHOLDER AND NOT warned EQUAL -1)
  message(FATAL_ERROR "cpack warns of the placeholder, but the host is ${VIDEO_HOST}")
endif()
set(folder MAWQUIZ-${VERSION}-windows-x64)
set(package ${OUTPUT}/${folder}.zip)
file(GLOB packages ${OUTPUT}/*.zip)
if(NOT packages STREQUAL package)
  message(FATAL_ERROR "expected ${package} alone, found: ${packages}")
endif()

find_program(SHA256SUM sha256sum REQUIRED)
execute_process(COMMAND ${SHA256SUM} -c ${folder}.zip.sha256 WORKING_DIRECTORY ${OUTPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE checked ERROR_VARIABLE checked)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "sha256sum -c ${folder}.zip.sha256 failed: ${checked}")
endif()

set(unpacked ${OUTPUT}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${package}")
endif()
file(GLOB_RECURSE entries RELATIVE ${unpacked} LIST_DIRECTORIES false ${unpacked}/*)
list(SORT entries)
set(expected ${folder}/MAWQUIZ.exe ${folder}/MAWQUIZ_PART2.exe ${folder}/README.txt)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${package} holds [${entries}], expected [${expected}]")
endif()
foreach(built IN LISTS MAWQUIZ_PROGRAMS)
  get_filename_component(program ${built} NAME)
  file(SHA256 ${unpacked}/${folder}/${program} packed_sum)
  file(SHA256 ${built} built_sum)
  if(NOT packed_sum STREQUAL built_sum)
    message(FATAL_ERROR "${program} in the zip differs from the one built, ${built}")
  endif()
endforeach()
file(READ ${unpacked}/${folder}/README.txt readme)
# The line ends, counted byte by byte: file(READ) as text would drop the carriage returns.
file(READ ${unpacked}/${folder}/README.txt hex HEX)
string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
set(previous "")
set(lf_count 0)
set(crlf_count 0)
foreach(byte IN LISTS bytes)
  if(byte STREQUAL "0a")
    math(EXPR lf_count "${lf_count} + 1")
    if(previous STREQUAL "0d")
      math(EXPR crlf_count "${crlf_count} + 1")
    endif()
  endif()
  set(previous ${byte})
endforeach()
if(crlf_count EQUAL 0 OR NOT crlf_count EQUAL lf_count OR NOT hex MATCHES "0d0a$")
  message(FATAL_ERROR "README.txt: ${crlf_count} of its ${lf_count} line ends are CR LF")
endif()
set(says
    "MAWQUIZ.exe" "MAWQUIZ_PART2.exe" "Double-click MAWQUIZ.exe" "together in one folder"
    "QuizResult.txt, on your desktop" "web browser"
    "certutil -hashfile ${folder}.zip SHA256" "${folder}.zip.sha256" "MAWQUIZ ${VERSION}")
foreach(text IN LISTS says)
  string(FIND "${readme}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not say \"${text}\"")
  endif()
endforeach()
string(TOLOWER "${readme}" lower)
foreach(build_word cmake mingw g++ "git clone" compile preset)
  string(FIND "${lower}" "${build_word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "README.txt holds build steps (\"${build_word}\")")
  endif()
endforeach()
file(SIZE ${package} size)
message(STATUS "${package} (${size} bytes): ${entries}; ${checked}")
