# The one judge of whether a window answered, in its thread's own time: the window tests, the
# random-use driver and the window's benchmarks all use it. Included from wherever it is first
# needed, so that a build of the benchmarks without the tests has it too.
add_library(taviro_window_time STATIC ${CMAKE_CURRENT_LIST_DIR}/WindowThreadTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowThreadTime.h)
target_include_directories(taviro_window_time PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(taviro_window_time PUBLIC Qt6::Core)
