cmake_minimum_required(VERSION 3.25)
# Clears the coverage counts of earlier runs: the .gcda files in the build tree BUILD and the
# folder DATA, which is made again for the runs of every user id to write into (each makes its
# own folder there). Run as: cmake -DBUILD=... -DDATA=... -P coverage-reset.cmake
file(GLOB_RECURSE old ${BUILD}/*.gcda)
if(old)
  file(REMOVE ${old})
endif()
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA})
# Writable by every user id that the tests run the programs as; sticky, as /tmp is.
execute_process(COMMAND chmod 1777 ${DATA} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not make ${DATA} writable for the tests' other user ids")
endif()
