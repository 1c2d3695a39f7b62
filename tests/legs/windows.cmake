# The Windows leg: the same tests against the .exe files, cross-built beside this build and
# run under Wine. MAWQUIZ_WINDOWS_TESTS (requirements.cmake) says whether it runs.
include(${PROJECT_SOURCE_DIR}/cmake/find-mingw.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/find-wine.cmake)

if(MAWQUIZ_WINDOWS_LEG STREQUAL "OFF")
  return()
endif()

mawquiz_require(windows.unavailable windows
                "Windows leg not run: install g++-mingw-w64-x86-64-posix and wine64" windows_found
                MAWQUIZ_MINGW_CXX MAWQUIZ_MINGW_OBJDUMP MAWQUIZ_MINGW_WINDRES MAWQUIZ_WINE
                MAWQUIZ_WINESERVER)
if(NOT windows_found)
  return()
endif()

# The cross build of the release (tests/cmake/cross-build.cmake).
set(windows_dir ${CMAKE_BINARY_DIR}/windows)
set(windows_config Release)
set(windows_files ${windows_dir}/mawquiz-files-${windows_config}.txt)
mawquiz_cross_build(mawquiz_windows ${windows_dir} ${windows_config})

# The suites under Wine run the release build's executables, or in a coverage build the
# instrumented build's (windows-coverage.cmake).
if(NOT MAWQUIZ_WINDOWS_TESTED_FILES)
  set(MAWQUIZ_WINDOWS_TESTED_FILES ${windows_files})
  set(MAWQUIZ_WINDOWS_TESTED_BUILD mawquiz_windows)
endif()

# Wine prefixes are made once for a run of the tests, one for each account that the cases run
# under (the tests' own, José, Łukasz, 王伟), each by a test of its own, windows.prefixes.<...>:
# together the fixture windows.prefixes, which every test that runs the .exe files requires. Each
# such test copies its own prefix from them (tests/support/wine.h); once they are all done,
# windows.prefixes.PreparedPrefixes.AreAsTheyWereMadeAfterTheCases checks that none of them
# changed a prepared prefix.
set(wine_prepared ${CMAKE_CURRENT_BINARY_DIR}/wine/prepared)

# The Wine support (support/wine.h, support/prepared-prefixes.h): the Wine prefixes of the tests'
# own and the runs in them, for this leg's test executables only.
add_library(mawquiz_wine_support STATIC support/wine.cpp support/prepared-prefixes.cpp)
target_link_libraries(mawquiz_wine_support PUBLIC mawquiz_test_support PRIVATE mawquiz_warnings)
target_compile_definitions(mawquiz_wine_support PRIVATE
                           MAWQUIZ_WINE="${MAWQUIZ_WINE}"
                           MAWQUIZ_WINESERVER="${MAWQUIZ_WINESERVER}"
                           MAWQUIZ_WINE_PREPARED="${wine_prepared}")
# The native test program links none of it: nothing that this library defines is defined there.
add_test(NAME support.native-without-wine
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-native-without-wine.sh ${CMAKE_NM}
                 $<TARGET_FILE:mawquiz_wine_support> $<TARGET_FILE:native_tests>)

# A test executable of the Windows build, against the cross build whose files the list `files`
# names (made by the target `built`), that runs the .exe files under Wine in prefixes below
# `root`.
function(mawquiz_wine_program name files built root)
  add_executable(${name} ${ARGN} support/target-windows.cpp)
  target_link_libraries(${name} PRIVATE mawquiz_wine_support mawquiz_test_support
                                        GTest::gtest_main mawquiz_warnings)
  target_compile_definitions(${name} PRIVATE
                             MAWQUIZ_WINDOWS_FILES="${files}"
                             MAWQUIZ_WINE="${MAWQUIZ_WINE}"
                             MAWQUIZ_WINE_ROOT="${root}")
  add_dependencies(${name} ${built})
endfunction()

# A test executable of suites run under Wine, each run in a prefix of its own copied from the
# prepared prefixes (support/wine-environment.cpp).
function(mawquiz_wine_tests name files built)
  mawquiz_wine_program(${name} ${files} ${built} ${CMAKE_CURRENT_BINARY_DIR}/wine/${name}
                       ${ARGN} support/wine-environment.cpp)
endfunction()

mawquiz_wine_program(windows_prefixes ${windows_files} mawquiz_windows
                     ${CMAKE_CURRENT_BINARY_DIR}/wine/windows_prefixes support/wine-prefixes_test.cpp)
# CTest starts the tests of higher COST first (in a tree that has no times of an earlier run):
# the prefixes, which the Windows cases wait for, and the long tests that mostly wait on Wine or
# build whole trees, rather than leave them to run alone at the end while the cores idle.
gtest_discover_tests(windows_prefixes TEST_PREFIX windows.prefixes. NO_PRETTY_VALUES
                     TEST_FILTER "Table/PreparedPrefix.*"
                     PROPERTIES TIMEOUT 300 FIXTURES_SETUP windows.prefixes COST 90
                                ENVIRONMENT MAWQUIZ_CTEST_PREFIX=windows.prefixes.)
gtest_discover_tests(windows_prefixes TEST_PREFIX windows.prefixes. NO_PRETTY_VALUES
                     TEST_FILTER "PreparedPrefixes.*"
                     PROPERTIES TIMEOUT 60 FIXTURES_CLEANUP windows.prefixes
                                ENVIRONMENT MAWQUIZ_CTEST_PREFIX=windows.prefixes.)

# The cases that gtest_discover_tests found in the test executable `name` require both fixtures:
# a list, which gtest_discover_tests's PROPERTIES cannot pass, so they are set once CTest has read
# the cases.
function(mawquiz_wine_fixtures name)
  set(fixtures ${CMAKE_CURRENT_BINARY_DIR}/${name}-fixtures.cmake)
  file(WRITE ${fixtures}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES\n"
       "                       FIXTURES_REQUIRED \"windows.prefixes;texts.records\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fixtures})
endfunction()

# The Windows suites against the cross build whose files the list `files` names (made by the
# target `built`), in the test executable `name`: each case a CTest test of its own,
# `<prefix><Suite>.<Case>`, that runs in a process of its own, with a Wine prefix, a wineserver
# and Wine's services of its own, beside the others. Each writes its result, with its count of
# runs made again, to `<name>-results/<prefix><Suite>.<Case>.xml`.
function(mawquiz_windows_suites name files built prefix)
  mawquiz_wine_tests(${name} ${files} ${built} windows_accounts_test.cpp
                     windows_console_control_test.cpp windows_shell_launch_test.cpp
                     windows_planting_test.cpp windows_deep_install_test.cpp
                     windows_save_test.cpp)
  target_link_libraries(${name} PRIVATE mawquiz_common_tests)
  gtest_discover_tests(${name} TEST_PREFIX ${prefix} NO_PRETTY_VALUES
                       XML_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/${name}-results
                       PROPERTIES TIMEOUT 300 ENVIRONMENT MAWQUIZ_CTEST_PREFIX=${prefix})
  mawquiz_wine_fixtures(${name})
endfunction()

# A Ctrl+C and a SIGQUIT during the save, and a console window closed during it, at a named
# call (support/tracing.h).
mawquiz_require(windows.strace.unavailable windows
                "Windows tests of a call held or signalled not run: install strace" strace_found
                MAWQUIZ_STRACE)

mawquiz_windows_suites(windows_tests ${MAWQUIZ_WINDOWS_TESTED_FILES} ${MAWQUIZ_WINDOWS_TESTED_BUILD}
                       windows.)
mawquiz_windows_checks(${windows_files} ${MAWQUIZ_MINGW_OBJDUMP} ${MAWQUIZ_MINGW_WINDRES})
# Making the zip needs strip-nondeterminism.
find_program(MAWQUIZ_STRIP_NONDETERMINISM NAMES strip-nondeterminism)
mawquiz_require(windows.package.unavailable windows
                "Windows zip not checked: install strip-nondeterminism" package_found
                MAWQUIZ_STRIP_NONDETERMINISM)
if(package_found)
  add_test(NAME windows.package
           COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND}
                   -DCONFIG=${windows_dir}/CPackConfig.cmake -DBUILD_CONFIG=${windows_config}
                   -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/windows-package
                   -DFILES=${windows_files} -DVERSION=${PROJECT_VERSION}
                   -DVIDEO_HOST=${MAWQUIZ_VIDEO_HOST} -DPLACEHOLDER=${MAWQUIZ_VIDEO_PLACEHOLDER}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-package.cmake)
  # Two builds of the committed sources, from clones of different names made at different
  # times, must give the same bytes.
  find_package(Git QUIET)
  mawquiz_require(windows.reproducible.unavailable windows
                  "Reproducibility of the zip not checked: install git" git_found GIT_EXECUTABLE)
  if(git_found)
    mawquiz_skip_arguments(windows.reproducible recorded)
    add_test(NAME windows.reproducible
             COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE}
                     ${recorded}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/reproducible
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-reproducible.cmake)
    set_tests_properties(windows.reproducible PROPERTIES TIMEOUT 900 COST 50
                                               SKIP_REGULAR_EXPRESSION "skipped: ")
  endif()

  # The zip built twice by reprotest, with everything it can vary varied.
  mawquiz_reprotest(windows windows -DCXX=${MAWQUIZ_MINGW_CXX} -DWINDRES=${MAWQUIZ_MINGW_WINDRES})

  # A release signed with a throwaway certificate, as a maintainer signs one with theirs.
  find_program(MAWQUIZ_OSSLSIGNCODE NAMES osslsigncode)
  find_program(MAWQUIZ_OPENSSL NAMES openssl)
  mawquiz_require(windows.signing.unavailable windows
                  "Signed release not checked: install osslsigncode and openssl" signing_found
                  MAWQUIZ_OSSLSIGNCODE MAWQUIZ_OPENSSL)
  # Where the release is signed with another osslsigncode (MAWQUIZ_OSSLSIGNCODE), as CI does
  # with that of Debian 12, the signatures are verified with these too.
  set(MAWQUIZ_SIGNING_ALSO_VERIFY "" CACHE STRING
      "Other osslsigncode programs that must verify the signed release of windows.signing")
  list(JOIN MAWQUIZ_SIGNING_ALSO_VERIFY "|" also_verify)
  if(signing_found)
    add_test(NAME windows.signing
             COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                     -DWORK=${CMAKE_CURRENT_BINARY_DIR}/signing -DOPENSSL=${MAWQUIZ_OPENSSL}
                     -DOSSLSIGNCODE=${MAWQUIZ_OSSLSIGNCODE} "-DALSO_VERIFY=${also_verify}"
                     -DCXX=${MAWQUIZ_MINGW_CXX}
                     -DWINDRES=${MAWQUIZ_MINGW_WINDRES} "-DGENERATOR=${CMAKE_GENERATOR}"
                     -DVERSION=${PROJECT_VERSION}
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-signing.cmake)
    set_tests_properties(windows.signing PROPERTIES TIMEOUT 900 COST 50)
  endif()
endif()

# The console windows: the .exe files in Wine's console windows on a virtual X display, typed
# into with xdotool and read back from the console's screen buffer.
find_program(MAWQUIZ_XVFB NAMES Xvfb)
find_program(MAWQUIZ_XDOTOOL NAMES xdotool)
find_program(MAWQUIZ_IMPORT NAMES import)
find_program(MAWQUIZ_OPENBOX NAMES openbox)
mawquiz_require(windows.console.unavailable windows
                "Console window tests not run: install xvfb, xdotool, imagemagick and openbox"
                console_found MAWQUIZ_XVFB MAWQUIZ_XDOTOOL MAWQUIZ_IMPORT MAWQUIZ_OPENBOX)
if(NOT console_found)
  return()
endif()

mawquiz_wine_tests(windows_console_tests ${MAWQUIZ_WINDOWS_TESTED_FILES} ${MAWQUIZ_WINDOWS_TESTED_BUILD}
                   windows_console_test.cpp support/console.cpp)
target_compile_definitions(windows_console_tests PRIVATE
                           MAWQUIZ_XVFB="${MAWQUIZ_XVFB}"
                           MAWQUIZ_WINDOW_MANAGER="${MAWQUIZ_OPENBOX}"
                           MAWQUIZ_WINE_USER="Łukasz"
                           MAWQUIZ_XDOTOOL="${MAWQUIZ_XDOTOOL}"
                           MAWQUIZ_IMPORT="${MAWQUIZ_IMPORT}")
# Each case a CTest test of its own, windows.console.<Suite>.<Case>, in a process of its own
# with an X server, a window manager and a Wine prefix of its own (support/wine-environment.cpp),
# beside the others. Each writes its result, with its count of runs made again and of loader
# faults passed over, to windows_console_tests-results/windows.console.<Suite>.<Case>.xml.
gtest_discover_tests(windows_console_tests TEST_PREFIX windows.console. NO_PRETTY_VALUES
                     XML_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/windows_console_tests-results
                     PROPERTIES TIMEOUT 300 ENVIRONMENT MAWQUIZ_CTEST_PREFIX=windows.console.)
mawquiz_wine_fixtures(windows_console_tests)

# The pictures of the README: the full run in the console windows, its pictures saved in the
# build tree. Once the run has passed, so that each screen was what the texts say, each picture
# whose texts changed since docs/pictures-texts.txt was written (or that is missing) goes into
# docs/, the others keep their old files, and what the pictures show goes from the texts into
# docs/pictures-texts.txt, which docs.same-words compares with the texts as they are then.
set(pictures_made ${CMAKE_CURRENT_BINARY_DIR}/pictures-made)
add_custom_target(pictures
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${pictures_made}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${pictures_made} ${PROJECT_SOURCE_DIR}/docs
  COMMAND $<TARGET_FILE:windows_prefixes> --gtest_filter=Table/PreparedPrefix.IsMadeForTheCasesToCopy/OutsideTheCodePage
  COMMAND ${CMAKE_COMMAND} -E env MAWQUIZ_CONSOLE_PICTURES=${pictures_made}
          $<TARGET_FILE:windows_console_tests> --gtest_filter=*AFullRun*
  COMMAND $<TARGET_FILE:texts_tool> pictures ${PROJECT_SOURCE_DIR} ${pictures_made}
  DEPENDS windows_console_tests windows_prefixes texts_tool
  COMMENT "Making the pictures docs/*-window*.png from the Windows build, where what they show changed"
  USES_TERMINAL)
