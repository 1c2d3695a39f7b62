# mawquiz_reprotest(<leg> <kind> [-D...]): the test <leg>.reprotest, which builds <kind> (native
# or windows; see checks/check-reprotest.cmake) twice under Debian's reprotest, or, where its
# tools are missing, <leg>.reprotest.unavailable.
function(mawquiz_reprotest leg kind)
  find_package(Git QUIET)
  find_program(MAWQUIZ_REPROTEST NAMES reprotest)
  find_program(MAWQUIZ_DISORDERFS NAMES disorderfs)
  find_program(MAWQUIZ_FAKETIME NAMES faketime)
  find_program(MAWQUIZ_DIFFOSCOPE NAMES diffoscope)
  mawquiz_require(${leg}.reprotest.unavailable ${leg}
                  "Reproducibility under reprotest not checked: install reprotest diffoscope-minimal disorderfs faketime and git"
                  found MAWQUIZ_REPROTEST MAWQUIZ_DISORDERFS MAWQUIZ_FAKETIME MAWQUIZ_DIFFOSCOPE
                  GIT_EXECUTABLE)
  if(found)
    add_test(NAME ${leg}.reprotest
             COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE}
                     -DREPROTEST=${MAWQUIZ_REPROTEST} -DKIND=${kind} ${ARGN}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/reprotest-${kind}
                     -P ${PROJECT_SOURCE_DIR}/tests/checks/check-reprotest.cmake)
    set_tests_properties(${leg}.reprotest PROPERTIES TIMEOUT 900 COST 50)
  endif()
endfunction()
