# Damages database files as a failing disk would: the tests and the integrity check's benchmark
# use it. Included from wherever it is first needed, so that a build of the benchmarks without
# the tests has it too.
add_library(taviro_damaged_file STATIC ${CMAKE_CURRENT_LIST_DIR}/DamagedFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DamagedFile.h)
target_include_directories(taviro_damaged_file PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(taviro_damaged_file PUBLIC Qt6::Core)
