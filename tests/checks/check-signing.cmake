cmake_minimum_required(VERSION 3.25)
# A signed Windows release, made as a maintainer makes one, with a throwaway certificate
# authority and code-signing certificate that this script makes with openssl in WORK (no key is
# kept anywhere else). It builds SOURCE for Windows with MAWQUIZ_SIGNING_PKCS12 set, twice, in
# two build folders, and checks:
# - OSSLSIGNCODE, the osslsigncode that the build signs with, and each of ALSO_VERIFY (other
#   osslsigncode programs, split by "|") verify both programs in the zip against the throwaway
#   authority, signed by the throwaway signer certificate (its serial number) with a SHA-256
#   digest;
# - the zip's checksum file verifies;
# - the two zips are the same bytes;
# - the password is in no file of either build folder;
# - a wrong password, a certificate file that cannot be read and a missing osslsigncode each
#   stop the build with one line that says which it was, and leave no program to package.
# Run as: cmake -DSOURCE=... -DWORK=... -DOPENSSL=... -DOSSLSIGNCODE=... [-DALSO_VERIFY=...]
#         -DCXX=... -DWINDRES=... -DGENERATOR=... -P check-signing.cmake
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/keys)
string(REPLACE "|" ";" verifiers "${OSSLSIGNCODE}|${ALSO_VERIFY}")
list(REMOVE_ITEM verifiers "")
foreach(verifier IN LISTS verifiers)
  execute_process(COMMAND ${verifier} --version OUTPUT_VARIABLE version ERROR_VARIABLE version
                  RESULT_VARIABLE status)
  string(REGEX MATCH "^osslsigncode [^,\n]*" version "${version}")
  if(NOT version)
    message(FATAL_ERROR "${verifier} is no osslsigncode that runs here")
  endif()
  message(STATUS "${verifier}: ${version}")
endforeach()

function(must)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed:\n${out}")
  endif()
endfunction()

# The throwaway authority and the certificate it issues for code signing, in a PKCS#12 file.
string(RANDOM LENGTH 24 password)
set(keys ${WORK}/keys)
file(WRITE ${keys}/signer.ext "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                              "extendedKeyUsage=codeSigning\n")
must(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout ${keys}/ca.key -out ${keys}/ca.pem
     -days 30 -subj "/CN=MAWQUIZ test authority"
     -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign")
must(${OPENSSL} req -newkey rsa:2048 -nodes -keyout ${keys}/signer.key -out ${keys}/signer.csr
     -subj "/CN=MAWQUIZ test signer")
must(${OPENSSL} x509 -req -in ${keys}/signer.csr -CA ${keys}/ca.pem -CAkey ${keys}/ca.key
     -CAcreateserial -days 30 -extfile ${keys}/signer.ext -out ${keys}/signer.pem)
execute_process(COMMAND ${OPENSSL} x509 -serial -noout -in ${keys}/signer.pem
                OUTPUT_VARIABLE signer_serial OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE status)
string(REGEX REPLACE "^serial=" "" signer_serial "${signer_serial}")
if(NOT status EQUAL 0 OR NOT signer_serial MATCHES "^[0-9A-F]+$")
  message(FATAL_ERROR "cannot read the serial number of the test's signer certificate")
endif()
set(ENV{MAWQUIZ_SIGNING_PASSWORD} "${password}")
# openssl takes the password from the environment, not from its command line.
must(${OPENSSL} pkcs12 -export -inkey ${keys}/signer.key -in ${keys}/signer.pem
     -certfile ${keys}/ca.pem -out ${keys}/signer.p12 -passout env:MAWQUIZ_SIGNING_PASSWORD)

# Configures the build folder `dir` for a signed Windows release with the extra `options`.
function(configure dir)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -G ${GENERATOR}
                          -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-w64-x86_64.cmake
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_RC_COMPILER=${WINDRES}
                          -DCMAKE_BUILD_TYPE=Release -DCMAKE_CONFIGURATION_TYPES=Release
                          -DBUILD_TESTING=OFF -DMAWQUIZ_SIGNING_PKCS12=${keys}/signer.p12
                          -DMAWQUIZ_OSSLSIGNCODE=${OSSLSIGNCODE} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(configured ${status} PARENT_SCOPE)
  set(configure_log "${out}" PARENT_SCOPE)
endfunction()

# Builds `dir`, with the build tool's options that follow, if any.
function(build dir)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --config Release ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(built ${status} PARENT_SCOPE)
  set(build_log "${out}" PARENT_SCOPE)
endfunction()

# The signature of `program` verifies with the osslsigncode `verifier`, and is this script's
# signer's with a SHA-256 digest.
function(signed_by_the_signer verifier program what)
  execute_process(COMMAND ${verifier} verify -CAfile ${keys}/ca.pem -in ${program}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0 OR NOT out MATCHES "Signature verification: ok")
    message(FATAL_ERROR "${what} does not verify with ${verifier}:\n${out}")
  endif()
  # Signed by this script's signer certificate, by its serial number, not only by its name.
  if(NOT out MATCHES "Signer #0:[^\n]*\n[ \t]*Subject: /CN=MAWQUIZ test signer\n[^\n]*\n[ \t]*Serial : ${signer_serial}\n")
    message(FATAL_ERROR "${what} is not signed by the test's certificate (serial "
                        "${signer_serial}), says ${verifier}:\n${out}")
  endif()
  # The file's digest in the signature is SHA-256; SHA-1 signatures are refused by Windows.
  if(NOT out MATCHES "\nMessage digest algorithm  : SHA256\n")
    message(FATAL_ERROR "${what} is not signed with SHA-256, says ${verifier}:\n${out}")
  endif()
endfunction()

set(folder MAWQUIZ-${VERSION}-windows-x64)
# The two whole builds on as many cores as this test may use.
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(copy first second)
  set(dir ${WORK}/${copy})
  configure(${dir})
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "configuring the signed build failed:\n${configure_log}")
  endif()
  build(${dir} --parallel ${cores})
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the signed build failed:\n${build_log}")
  endif()
  must(${CMAKE_CPACK_COMMAND} -G ZIP --config ${dir}/CPackConfig.cmake -C Release -B ${dir}/zip)
  must(sha256sum -c ${folder}.zip.sha256 WORKING_DIRECTORY ${dir}/zip)
  set(unpacked ${dir}/unpacked)
  file(MAKE_DIRECTORY ${unpacked})
  must(${CMAKE_COMMAND} -E chdir ${unpacked} ${CMAKE_COMMAND} -E tar xf ${dir}/zip/${folder}.zip)
  foreach(program MAWQUIZ.exe MAWQUIZ_PART2.exe)
    foreach(verifier IN LISTS verifiers)
      signed_by_the_signer(${verifier} ${unpacked}/${folder}/${program}
                           "${program} in the ${copy} zip")
    endforeach()
  endforeach()
  # The password, anywhere in the build folder: the cache, the generated files, the logs.
  execute_process(COMMAND grep -r -l -F -e "${password}" ${dir} RESULT_VARIABLE status
                  OUTPUT_VARIABLE holding)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "the signing password is left in: ${holding}")
  endif()
  message(STATUS "${copy} build: both programs signed and verified, checksum file verified")
endforeach()
file(SHA256 ${WORK}/first/zip/${folder}.zip first_sum)
file(SHA256 ${WORK}/second/zip/${folder}.zip second_sum)
if(NOT first_sum STREQUAL second_sum)
  message(FATAL_ERROR "two signed builds give different zips: ${first_sum}, ${second_sum}")
endif()
message(STATUS "two signed builds, one zip: sha256 ${first_sum}")

# Each failure stops the build with its own line, and leaves no program behind to package.
set(dir ${WORK}/first)
function(expect_failure what line)
  file(REMOVE ${dir}/MAWQUIZ.exe ${dir}/MAWQUIZ_PART2.exe)
  file(REMOVE_RECURSE ${dir}/zip)
  build(${dir})
  if(built EQUAL 0)
    message(FATAL_ERROR "the build went on with ${what}:\n${build_log}")
  endif()
  string(FIND "${build_log}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "with ${what}, the build does not say \"${line}\":\n${build_log}")
  endif()
  file(GLOB left ${dir}/*.exe)
  if(left)
    message(FATAL_ERROR "with ${what}, the build left unsigned programs: ${left}")
  endif()
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${dir}/CPackConfig.cmake
                          -C Release -B ${dir}/zip
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  file(GLOB zips ${dir}/zip/*.zip)
  if(status EQUAL 0 OR zips)
    message(FATAL_ERROR "with ${what}, a zip was made: ${zips}")
  endif()
  message(STATUS "${what}: \"${line}\", nothing packaged")
endfunction()

set(ENV{MAWQUIZ_SIGNING_PASSWORD} "not-${password}")
expect_failure("a wrong password"
               "Signing MAWQUIZ.exe failed: wrong password for ${keys}/signer.p12")
set(ENV{MAWQUIZ_SIGNING_PASSWORD} "${password}")

configure(${dir} -DMAWQUIZ_SIGNING_PKCS12=${keys}/missing.p12)
expect_failure("a certificate file that cannot be read"
               "Signing MAWQUIZ.exe failed: cannot read the certificate file ${keys}/missing.p12")

unset(ENV{MAWQUIZ_SIGNING_PASSWORD})
configure(${dir})
expect_failure("no password" "Signing MAWQUIZ.exe failed: MAWQUIZ_SIGNING_PASSWORD is not set")

configure(${dir} -DMAWQUIZ_OSSLSIGNCODE=${WORK}/no-such/osslsigncode)
string(FIND "${configure_log}" "osslsigncode is not found" at)
if(configured EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "configuring without osslsigncode did not stop:\n${configure_log}")
endif()
message(STATUS "osslsigncode missing: configuring stops")
file(REMOVE_RECURSE ${WORK})
