cmake_minimum_required(VERSION 3.25)
# Clears the coverage counts of earlier runs: the .gcda files in the build tree BUILD and the
# folder DATA, into which the tests gather the data of each run (coverage-data/runs/). Run as:
# cmake -DBUILD=... -DDATA=... -P coverage-reset.cmake
file(GLOB_RECURSE old ${BUILD}/*.gcda)
if(old)
  file(REMOVE ${old})
endif()
file(REMOVE_RECURSE ${DATA})
file(MAKE_DIRECTORY ${DATA}/runs)
