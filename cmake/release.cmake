# How the shipped programs are built: hardened native executables; small, described and
# reproducible Windows executables. Everything here is applied by mawquiz_release_code() and
# mawquiz_release_program(), below. GCC and Clang take all of it; Windows executables are
# cross-built with mingw-w64 (MSVC is stopped in CMakeLists.txt).

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# ---- Reproducible builds ----

# The time that stands for this build in what it makes: SOURCE_DATE_EPOCH when it is set, else
# the time of the last commit, else the earliest time a zip file can hold.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MAWQUIZ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE MAWQUIZ_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
  endif()
  if(NOT GIT_FOUND OR NOT git_status EQUAL 0 OR NOT MAWQUIZ_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(MAWQUIZ_SOURCE_DATE_EPOCH 315532800)  # 1980-01-01
  endif()
endif()

# ---- Native hardening, as distributions build their packages ----
# Each flag is used only where this compiler and linker take it.

# The Windows executables get the stack protector and _FORTIFY_SOURCE too (MSVC's /GS is on for
# every Windows program); their checks come from libssp, which mingw-w64 links statically along
# with the rest of the run-time libraries.

set(MAWQUIZ_HARDENING_COMPILE "")
set(MAWQUIZ_HARDENING_LINK "")
check_cxx_compiler_flag(-fstack-protector-strong MAWQUIZ_HAVE_STACK_PROTECTOR)
if(MAWQUIZ_HAVE_STACK_PROTECTOR)
  list(APPEND MAWQUIZ_HARDENING_COMPILE -fstack-protector-strong)
  if(MINGW)
    list(APPEND MAWQUIZ_HARDENING_LINK -fstack-protector-strong)
  endif()
endif()
# _FORTIFY_SOURCE needs optimization: it would only warn in a Debug build. mingw-w64's headers
# take level 2 at most.
if(NOT MINGW AND
   ((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    OR (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)))
  set(fortify_level 3)
else()
  set(fortify_level 2)
endif()
list(APPEND MAWQUIZ_HARDENING_COMPILE
     "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
if(MINGW)
  list(APPEND MAWQUIZ_HARDENING_LINK -lssp)
else()
  check_pie_supported(LANGUAGES CXX)
  foreach(option relro now noexecstack)
    string(MAKE_C_IDENTIFIER "MAWQUIZ_HAVE_LINK_Z_${option}" have)
    check_linker_flag(CXX "LINKER:-z,${option}" ${have})
    if(${have})
      list(APPEND MAWQUIZ_HARDENING_LINK "LINKER:-z,${option}")
    endif()
  endforeach()
endif()

# ---- Each native program carries only the code it calls ----
# Every function and object in a section of its own, and the linker drops the sections that
# nothing reaches: the native quiz then holds none of the follow-up's part of the platform layer,
# and none of the C++ library that only that part needs. GNU ld takes the same flags for the
# Windows programs but keeps the platform layer whole there (with -flto too): the Windows quiz
# imports the follow-up's services as well, which check-imports.cmake shows.

set(MAWQUIZ_SECTIONS_COMPILE "")
set(MAWQUIZ_SECTIONS_LINK "")
check_cxx_compiler_flag("-ffunction-sections -fdata-sections" MAWQUIZ_HAVE_SECTIONS)
check_linker_flag(CXX "LINKER:--gc-sections" MAWQUIZ_HAVE_GC_SECTIONS)
check_linker_flag(CXX "LINKER:-dead_strip" MAWQUIZ_HAVE_DEAD_STRIP)
if(MAWQUIZ_HAVE_SECTIONS AND (MAWQUIZ_HAVE_GC_SECTIONS OR MAWQUIZ_HAVE_DEAD_STRIP))
  set(MAWQUIZ_SECTIONS_COMPILE -ffunction-sections -fdata-sections)
  if(MAWQUIZ_HAVE_GC_SECTIONS)
    set(MAWQUIZ_SECTIONS_LINK LINKER:--gc-sections)
  else()
    set(MAWQUIZ_SECTIONS_LINK LINKER:-dead_strip)  # Apple's linker
  endif()
endif()

# ---- Windows resources ----

if(MINGW)
  enable_language(RC)
endif()

# ---- Authenticode signing of the Windows programs ----
# With MAWQUIZ_SIGNING_PKCS12 set, each program is signed (SHA-256) with osslsigncode right
# after it is linked, so that the install tree, the zip and its checksum file hold the signed
# programs. The password is read from the environment variable MAWQUIZ_SIGNING_PASSWORD while
# the build runs; it never enters the cache, a generated file or a command line. The signing
# time is the build's source date, so that a signed build is reproducible too.

set(MAWQUIZ_SIGNING_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file with the certificate and key that sign the Windows programs; empty: unsigned")
set(MAWQUIZ_SIGNING_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 timestamping server for the signatures; empty: none, and the build stays reproducible")
if(MINGW AND MAWQUIZ_SIGNING_PKCS12)
  find_program(MAWQUIZ_OSSLSIGNCODE NAMES osslsigncode)
  if(NOT MAWQUIZ_OSSLSIGNCODE OR NOT EXISTS "${MAWQUIZ_OSSLSIGNCODE}")
    message(FATAL_ERROR "MAWQUIZ_SIGNING_PKCS12 is set, but osslsigncode is not found "
                        "(${MAWQUIZ_OSSLSIGNCODE}): install osslsigncode")
  endif()
endif()

# Applies all of the above to `target`, a library or a program of the release.
function(mawquiz_release_code target)
  get_target_property(type ${target} TYPE)
  target_compile_options(${target} PRIVATE ${MAWQUIZ_SECTIONS_COMPILE})
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE ${MAWQUIZ_SECTIONS_LINK})
  endif()
  if(MINGW)
    # Build paths and the link time stay out of the executables; symbols too, outside Debug.
    target_compile_options(${target} PRIVATE
                           "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                           "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -static LINKER:--no-insert-timestamp
                          $<$<NOT:$<CONFIG:Debug>>:-s>)
    endif()
  else()
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  endif()
  target_compile_options(${target} PRIVATE ${MAWQUIZ_HARDENING_COMPILE})
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE ${MAWQUIZ_HARDENING_LINK})
  endif()
endfunction()

# A shipped program: the release settings of mawquiz_release_code and, on Windows, its
# resources (icon, version information with DESCRIPTION, manifest).
#   mawquiz_release_program(<target> DESCRIPTION <text>)
function(mawquiz_release_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
  if(NOT arg_DESCRIPTION OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mawquiz_release_program(${target} DESCRIPTION <text>) takes a "
                        "description and nothing else")
  endif()
  mawquiz_release_code(${target})
  if(MINGW)
    set(MAWQUIZ_RC_NAME ${target})
    set(MAWQUIZ_RC_DESCRIPTION "${arg_DESCRIPTION}")
    set(MAWQUIZ_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.manifest)
    set(MAWQUIZ_RC_ICON ${PROJECT_SOURCE_DIR}/resources/mawquiz.ico)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/resources/app.manifest.in ${MAWQUIZ_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${MAWQUIZ_RC_MANIFEST}
                                                             ${MAWQUIZ_RC_ICON})
    if(MAWQUIZ_SIGNING_PKCS12)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/sign.sh ${MAWQUIZ_OSSLSIGNCODE}
                ${MAWQUIZ_SIGNING_PKCS12} ${MAWQUIZ_SOURCE_DATE_EPOCH} $<TARGET_FILE:${target}>
                ${MAWQUIZ_SIGNING_TIMESTAMP_URL}
        COMMENT "Signing ${target}"
        VERBATIM)
    endif()
  endif()
endfunction()
