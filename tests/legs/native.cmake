# The native leg: the checks of the native programs and the suites that run them.

# The hardening of the native programs, read back from their ELF files: _FORTIFY_SOURCE in the
# optimized builds, no debug information in the release builds. And what the quiz imports:
# nothing of the follow-up's services.
find_program(MAWQUIZ_READELF NAMES readelf)
mawquiz_require(native.binaries.unavailable native
                "Hardening and imports of the native programs not checked: install binutils"
                readelf_found MAWQUIZ_READELF)
if(readelf_found)
  list(TRANSFORM MAWQUIZ_PLATFORM_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE
       hardened_platform)
  add_test(NAME native.hardening
           COMMAND ${CMAKE_COMMAND} -DREADELF=${MAWQUIZ_READELF}
                   "-DEXECUTABLES=$<TARGET_FILE:MAWQUIZ>;$<TARGET_FILE:MAWQUIZ_PART2>"
                   -DFORTIFY=$<IF:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,ON,OFF>
                   -DNODEBUG=$<IF:$<CONFIG:Release,MinSizeRel>,ON,OFF>
                   -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
                   "-DSOURCES=${PROJECT_SOURCE_DIR}/quiz/MAWQUIZ.cpp;${PROJECT_SOURCE_DIR}/followup/MAWQUIZ_PART2.cpp;${hardened_platform}"
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/hardening
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-hardening.cmake)
  # A sanitizer build keeps every instrumented object alive, whether called or not: what it
  # imports says nothing about the release programs.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    add_test(NAME native.imports
             COMMAND ${CMAKE_COMMAND} -DREADELF=${MAWQUIZ_READELF} -DQUIZ=$<TARGET_FILE:MAWQUIZ>
                     -DFOLLOWUP=$<TARGET_FILE:MAWQUIZ_PART2>
                     -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-native-imports.cmake)
  endif()
endif()

# The manual pages: mandoc's lint, their sections, and where cmake --install puts them.
find_program(MAWQUIZ_MANDOC NAMES mandoc)
mawquiz_require(native.manpages.unavailable native "Manual pages not checked: install mandoc"
                mandoc_found MAWQUIZ_MANDOC)
if(mandoc_found)
  # The documents in the programs' own words and numbers (checks/same-words.cpp): facts that
  # two documents tell in the same words, the figures of the programs' bounds, the messages that
  # the documents quote, and what the README's pictures show.
  add_test(NAME docs.same-words
           COMMAND texts_tool same-words ${PROJECT_SOURCE_DIR} ${MAWQUIZ_MANDOC})
  add_test(NAME native.manpages
           COMMAND ${CMAKE_COMMAND} -DMANDOC=${MAWQUIZ_MANDOC} "-DPAGES=${MAWQUIZ_MAN_PAGES}"
                   -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/manpages
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-manpages.cmake)
endif()

# The fence for the checks that are scripts, and the probe that the fence's own check puts in
# the follow-up's place (checks/fence-tool.cpp).
add_executable(fence_tool checks/fence-tool.cpp support/target-native.cpp)
target_link_libraries(fence_tool PRIVATE mawquiz_test_support mawquiz_warnings)
target_compile_definitions(fence_tool PRIVATE
                           MAWQUIZ_PROGRAM_DIR="$<TARGET_FILE_DIR:MAWQUIZ>"
                           MAWQUIZ_STANDIN="$<TARGET_FILE:followup_standin>")
add_executable(desktop_probe helpers/desktop-probe.cpp)
target_link_libraries(desktop_probe PRIVATE mawquiz_platform mawquiz_warnings)
set_target_properties(desktop_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${helpers_output})

# What CI looks for in the README's first command's output, as the texts say it and as the
# built quiz shows it, run behind the fence.
add_test(NAME docs.first-command
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DTEXTS=$<TARGET_FILE:texts_tool>
                 -DFENCE=$<TARGET_FILE:fence_tool> -DQUIZ=$<TARGET_FILE:MAWQUIZ>
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/first-command
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-first-command.cmake)

# The pictures target keeps each picture whose texts did not change.
add_test(NAME docs.pictures-kept
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DTEXTS=$<TARGET_FILE:texts_tool>
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/pictures-kept
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-pictures-kept.cmake)
# No test's run can reach the account's desktop: each test that is handed the programs, run
# again with a canary over the account's home and a probe in the follow-up's place.
add_test(NAME checks.fence
         COMMAND ${CMAKE_COMMAND} -DCTEST=${CMAKE_CTEST_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
                 -DSELF=checks.fence -DFENCE=$<TARGET_FILE:fence_tool>
                 -DQUIZ=$<TARGET_FILE:MAWQUIZ> -DFOLLOWUP=$<TARGET_FILE:MAWQUIZ_PART2>
                 -DPROBE=$<TARGET_FILE:desktop_probe> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/fence
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-fence.cmake)
# Where the fence cannot be had, both say so as a skip; the canary's runs take some 3 s, so it
# starts early.
set_tests_properties(docs.first-command checks.fence PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
set_tests_properties(checks.fence PROPERTIES COST 20)
# Both run the programs, whose printed lines are recorded (support/output-record.h).
set_tests_properties(docs.first-command checks.fence PROPERTIES FIXTURES_REQUIRED texts.records)

# The save caught at each of its steps, the desktop's reads and the flush, made to fail, wait or
# be signalled at a named call (support/tracing.h).
mawquiz_require(native.strace.unavailable native
                "Tests of a system call made to fail, wait or be signalled not run: install strace"
                strace_found MAWQUIZ_STRACE)

find_program(MAWQUIZ_VALGRIND_PROGRAM NAMES valgrind)
# valgrind cannot run programs built with sanitizers; the asan preset turns these off.
option(MAWQUIZ_VALGRIND_TESTS "Run full runs of the native programs under valgrind" ON)
set(valgrind_tests "")
if(MAWQUIZ_VALGRIND_TESTS)
  set(valgrind_tests native_valgrind_test.cpp)
endif()

# The saved file's access beside the old one's: the cases' ACLs are made, and shown, by libacl
# (support/file-access.h).
find_library(MAWQUIZ_LIBACL NAMES acl)
find_path(MAWQUIZ_LIBACL_HEADERS NAMES acl/libacl.h)
mawquiz_require(native.acl.unavailable native
                "Tests of the saved file's owner, group, ACL and attributes not run: install libacl1-dev"
                acl_found MAWQUIZ_LIBACL MAWQUIZ_LIBACL_HEADERS)
set(access_tests "")
if(acl_found)
  set(access_tests native_save_access_test.cpp native_save_judged_test.cpp
                   support/file-access.cpp support/old-file-save.cpp)
endif()

add_executable(native_tests native_terminal_test.cpp native_account_test.cpp
                            native_followup_test.cpp native_handoff_test.cpp
                            native_desktop_test.cpp native_save_test.cpp
                            ${access_tests} ${valgrind_tests}
                            ${MAWQUIZ_SUPPORT_TESTS} support/account-database.cpp
                            support/desktop-fixture.cpp
                            support/target-native.cpp)
target_link_libraries(native_tests PRIVATE mawquiz_common_tests mawquiz_test_support
                                           GTest::gtest_main mawquiz_warnings)
if(acl_found)
  target_include_directories(native_tests PRIVATE ${MAWQUIZ_LIBACL_HEADERS})
  target_link_libraries(native_tests PRIVATE ${MAWQUIZ_LIBACL})
endif()
target_compile_definitions(native_tests PRIVATE
                           MAWQUIZ_PROGRAM_DIR="$<TARGET_FILE_DIR:MAWQUIZ>"
                           MAWQUIZ_STANDIN="$<TARGET_FILE:followup_standin>"
                           MAWQUIZ_VALGRIND="$<$<BOOL:${MAWQUIZ_VALGRIND_PROGRAM}>:${MAWQUIZ_VALGRIND_PROGRAM}>")
add_dependencies(native_tests MAWQUIZ MAWQUIZ_PART2 followup_standin)
# A sanitizer's shadow memory needs more address space than the tests' memory limits allow.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  target_compile_definitions(native_tests PRIVATE MAWQUIZ_SANITIZED)
endif()
gtest_discover_tests(native_tests TEST_PREFIX native. NO_PRETTY_VALUES
                     PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED texts.records
                                ENVIRONMENT MAWQUIZ_CTEST_PREFIX=native.)

# The desktop line of user-dirs.dirs, the POSIX platform layer's parser, on its own, its table
# named and printed as every table is (support/tables.h).
add_executable(user_dirs_tests native_user-dirs_test.cpp)
target_link_libraries(user_dirs_tests PRIVATE mawquiz_platform GTest::gtest_main
                                              mawquiz_test_code mawquiz_warnings)
target_include_directories(user_dirs_tests PRIVATE support)
gtest_discover_tests(user_dirs_tests TEST_PREFIX native. NO_PRETTY_VALUES PROPERTIES TIMEOUT 60)


# The native programs built twice by reprotest, with everything it can vary varied.
mawquiz_reprotest(native native)
