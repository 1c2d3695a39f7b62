cmake_minimum_required(VERSION 3.25)
# Reads the icon of each of the two programs that FILES lists back as Explorer finds it: the
# first icon group of the resources (wrestool), unpacked into an .ico file and listed (icotool).
# It must be ICON, the programs' icon, with one 32-bit image each of 16, 24, 32, 48 and 256
# pixels. Run as:
# cmake -DWRESTOOL=... -DICOTOOL=... -DICON=mawquiz.ico -DFILES=mawquiz-files-<config>.txt
#       -DWORK=... -P check-icon.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
mawquiz_read_files(${FILES})
set(sizes 16 24 32 48 256)

# The images of the .ico file `file`, as "<width>x<height>x<bits>" in their order.
function(images_of file result)
  mawquiz_output_of(listing COMMAND ${ICOTOOL} -l ${file})
  string(REGEX MATCHALL "--icon [^\n]*--width=[0-9]+ --height=[0-9]+ --bit-depth=[0-9]+"
         entries "${listing}")
  set(images "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+)"
           "\\1x\\2x\\3" image "${entry}")
    list(APPEND images ${image})
  endforeach()
  set(${result} ${images} PARENT_SCOPE)
endfunction()

set(expected "")
foreach(size IN LISTS sizes)
  list(APPEND expected ${size}x${size}x32)
endforeach()
images_of(${ICON} committed)
if(NOT committed STREQUAL expected)
  message(FATAL_ERROR "${ICON} holds [${committed}], expected [${expected}]")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(executable IN LISTS MAWQUIZ_PROGRAMS)
  get_filename_component(name ${executable} NAME)
  mawquiz_output_of(listing COMMAND ${WRESTOOL} -l ${executable})
  # Group icons are type 14; wrestool lists them in the order Windows searches them.
  string(REGEX MATCHALL "--type=14 --name=[^ ]+" groups "${listing}")
  if(NOT groups)
    message(FATAL_ERROR "${name} has no icon")
  endif()
  list(GET groups 0 first)
  string(REPLACE "--type=14 --name=" "" first "${first}")
  set(extracted ${WORK}/${name}.ico)
  execute_process(COMMAND ${WRESTOOL} -x --type=14 --name=${first} -o ${extracted} ${executable}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS ${extracted})
    message(FATAL_ERROR "wrestool cannot unpack icon group ${first} of ${name}")
  endif()
  images_of(${extracted} images)
  if(NOT images STREQUAL committed)
    message(FATAL_ERROR "${name}: its first icon group (${first}) holds [${images}], expected "
                        "the images of ${ICON}: [${committed}]")
  endif()
  message(STATUS "${name}: first icon group ${first}, images ${images}")
endforeach()
file(REMOVE_RECURSE ${WORK})
