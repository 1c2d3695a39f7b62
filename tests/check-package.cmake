cmake_minimum_required(VERSION 3.25)
# Makes the Windows zip from the build that CONFIG (its CPackConfig.cmake) describes, in OUTPUT,
# and checks it as a user who downloads it would: its checksum file verifies with sha256sum, and
# it unpacks into one folder, MAWQUIZ-<VERSION>-windows-x64, that holds the two executables
# (byte for byte those built in BUILT) and the README, and nothing else. Run as:
# cmake -DCPACK=... -DCONFIG=... -DOUTPUT=... -DBUILT=... -DVERSION=... -P check-package.cmake
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${CPACK} -G ZIP --config ${CONFIG} -B ${OUTPUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${log}")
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
set(expected ${folder}/MAWQUIZ.exe ${folder}/MAWQUIZ_PART2.exe ${folder}/README.md)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${package} holds [${entries}], expected [${expected}]")
endif()
foreach(program MAWQUIZ.exe MAWQUIZ_PART2.exe)
  file(SHA256 ${unpacked}/${folder}/${program} packed)
  file(SHA256 ${BUILT}/${program} built)
  if(NOT packed STREQUAL built)
    message(FATAL_ERROR "${program} in the zip differs from the one built in ${BUILT}")
  endif()
endforeach()
file(SIZE ${package} size)
message(STATUS "${package} (${size} bytes): ${entries}; ${checked}")
