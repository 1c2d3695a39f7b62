cmake_minimum_required(VERSION 3.25)
# One bounded fuzz run: the seeds that SEEDS writes, then FUZZER for SECONDS, its new inputs and
# any crashing input kept in WORK. Fails when the fuzzer found a fault. Run as:
# cmake -DFUZZER=... -DSEEDS=... -DSECONDS=... -DWORK=... -P run-fuzzer.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/seeds ${WORK}/corpus ${WORK}/found)
execute_process(COMMAND ${SEEDS} ${WORK}/seeds RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the seeds could not be written to ${WORK}/seeds")
endif()
file(GLOB seeds ${WORK}/seeds/*)
list(LENGTH seeds count)
message("Fuzzing the user-dirs parser for ${SECONDS} s from ${count} seeds")
# Each input is one line of a user-dirs.dirs file, which is read whole only up to 64 KiB.
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -max_len=65536 -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 -artifact_prefix=${WORK}/found/ ${WORK}/corpus ${WORK}/seeds
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(GLOB found ${WORK}/found/*)
  message(FATAL_ERROR "The fuzzer found a fault (status ${status}); the input: ${found}")
endif()
