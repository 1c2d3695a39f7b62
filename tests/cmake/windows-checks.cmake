# The checks of the Windows executables that `files` lists (the mawquiz-files-<config>.txt that
# a Windows build writes of what it made): made by the cross build, and by the native build's
# Windows leg for the executables that it cross-builds.
function(mawquiz_windows_checks files objdump windres)
  add_test(NAME windows.imports
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} -DFILES=${files}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-imports.cmake)
  add_test(NAME windows.hardening
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} -DFILES=${files}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-windows-hardening.cmake)
  add_test(NAME windows.size
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${objdump} -DFILES=${files}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-size.cmake)
  add_test(NAME windows.resources
           COMMAND ${CMAKE_COMMAND} -DWINDRES=${windres} -DFILES=${files}
                   -DVERSION=${PROJECT_VERSION}
                   "-DDESCRIPTIONS=${MAWQUIZ_DESCRIPTION};${MAWQUIZ_PART2_DESCRIPTION}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-resources.cmake)
  find_program(MAWQUIZ_WRESTOOL NAMES wrestool)
  find_program(MAWQUIZ_ICOTOOL NAMES icotool)
  mawquiz_require(windows.icon.unavailable windows "Icon not checked: install icoutils" icon_found
                  MAWQUIZ_WRESTOOL MAWQUIZ_ICOTOOL)
  if(icon_found)
    add_test(NAME windows.icon
             COMMAND ${CMAKE_COMMAND} -DWRESTOOL=${MAWQUIZ_WRESTOOL} -DICOTOOL=${MAWQUIZ_ICOTOOL}
                     -DICON=${PROJECT_SOURCE_DIR}/resources/mawquiz.ico -DFILES=${files}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/icon
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-icon.cmake)
  endif()
endfunction()
