# The benchmark of the hardened quiz: `cmake --build <dir> --target benchmark`. It compares the
# instructions of a quiz run with those of a program that makes the same reads and one write of
# the whole output (and shows them beside those of one that writes line by line), counted with
# valgrind's callgrind.
find_program(MAWQUIZ_VALGRIND_PROGRAM NAMES valgrind)
if(MAWQUIZ_VALGRIND_PROGRAM)
  set(bench_dir ${CMAKE_CURRENT_BINARY_DIR}/bench)
  set(bench_replies ${CMAKE_CURRENT_SOURCE_DIR}/bench/replies.txt)
  add_custom_command(
    OUTPUT ${bench_dir}/quiz-transcript.inc
    COMMAND ${CMAKE_COMMAND} -DQUIZ=$<TARGET_FILE:MAWQUIZ> -DINPUT=${bench_replies}
            -DOUTPUT=${bench_dir}/quiz-transcript.inc -DWORK=${bench_dir}/record
            -P ${CMAKE_CURRENT_SOURCE_DIR}/bench/record-transcript.cmake
    DEPENDS MAWQUIZ ${bench_replies} ${CMAKE_CURRENT_SOURCE_DIR}/bench/record-transcript.cmake
    COMMENT "Recording the quiz's transcript for the benchmark's baseline")
  add_executable(quiz_io_baseline EXCLUDE_FROM_ALL bench/quiz-io-baseline.cpp
                                  ${bench_dir}/quiz-transcript.inc)
  target_include_directories(quiz_io_baseline PRIVATE ${bench_dir})
  add_custom_target(benchmark
    COMMAND ${CMAKE_COMMAND} -DVALGRIND=${MAWQUIZ_VALGRIND_PROGRAM} -DQUIZ=$<TARGET_FILE:MAWQUIZ>
            -DBASELINE=$<TARGET_FILE:quiz_io_baseline> -DINPUT=${bench_replies}
            -DWORK=${bench_dir}/measure -P ${CMAKE_CURRENT_SOURCE_DIR}/bench/measure.cmake
    DEPENDS MAWQUIZ quiz_io_baseline
    COMMENT "Instructions of a quiz run against its reads and writes alone (callgrind)")
endif()

