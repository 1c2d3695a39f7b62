cmake_minimum_required(VERSION 3.25)
# Makes resources/mawquiz.ico, the programs' Windows icon, from resources/mawquiz.svg: one image
# each of 16, 24, 32, 48 and 256 pixels, the 256-pixel one stored as PNG, as Windows expects.
# Needs rsvg-convert (Debian: librsvg2-bin) and icotool (Debian: icoutils). The .ico is
# committed, so that building needs neither. Run from the source tree as:
# cmake -P cmake/make-icon.cmake
get_filename_component(resources ${CMAKE_CURRENT_LIST_DIR}/../resources ABSOLUTE)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(work ${resources}/.icon-images)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(images "")
foreach(size 16 24 32 48 256)
  set(image ${work}/${size}.png)
  execute_process(COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${image}
                          ${resources}/mawquiz.svg
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "rsvg-convert could not draw ${size} pixels")
  endif()
  if(size EQUAL 256)
    list(APPEND images --raw=${image})
  else()
    list(APPEND images ${image})
  endif()
endforeach()
execute_process(COMMAND ${ICOTOOL} -c -o ${resources}/mawquiz.ico ${images}
                RESULT_VARIABLE status)
file(REMOVE_RECURSE ${work})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "icotool could not make ${resources}/mawquiz.ico")
endif()
message(STATUS "made ${resources}/mawquiz.ico")
