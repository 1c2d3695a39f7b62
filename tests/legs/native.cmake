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
  # The documents in the programs' own words and numbers: facts that two documents tell in the
  # same words, the figures of the programs' bounds, and the messages that the documents quote.
  add_test(NAME docs.same-words
           COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DMANDOC=${MAWQUIZ_MANDOC}
                   -DTEXTS=$<TARGET_FILE:texts_tool>
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-same-words.cmake)
  add_test(NAME native.manpages
           COMMAND ${CMAKE_COMMAND} -DMANDOC=${MAWQUIZ_MANDOC} "-DPAGES=${MAWQUIZ_MAN_PAGES}"
                   -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/manpages
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-manpages.cmake)
endif()

# What CI looks for in the README's first command's output, as the texts say it and as the
# built quiz shows it.
add_test(NAME docs.first-command
         COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DTEXTS=$<TARGET_FILE:texts_tool>
                 -DQUIZ=$<TARGET_FILE:MAWQUIZ> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/first-command
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/check-first-command.cmake)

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
                     PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED texts.records)

# The desktop line of user-dirs.dirs, the POSIX platform layer's parser, on its own.
add_executable(user_dirs_tests native_user-dirs_test.cpp)
target_link_libraries(user_dirs_tests PRIVATE mawquiz_platform GTest::gtest_main
                                              mawquiz_test_code mawquiz_warnings)
gtest_discover_tests(user_dirs_tests TEST_PREFIX native. NO_PRETTY_VALUES PROPERTIES TIMEOUT 60)


# The native programs built twice by reprotest, with everything it can vary varied.
mawquiz_reprotest(native native)
