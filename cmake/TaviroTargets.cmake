# One library target per subsystem folder; its sources are every .cpp/.h in the folder,
# so adding a module never touches a shared list.
function(taviro_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(TAVIRO_SHARED_LIBS)
    add_library(${target} SHARED ${_sources})
    # No export macro is used, and without the define a source compiles with the same command
    # in both kinds of tree, so the compiler cache serves both.
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  else()
    add_library(${target} STATIC ${_sources})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# One GoogleTest program per library target; every *.cpp in the folder is part of it.
function(taviro_add_test_program target)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${_sources})
  target_link_libraries(${target} PRIVATE taviro_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  set(_environment
      "QT_QPA_PLATFORM=offscreen"
      "TZ=UTC"
      "LC_ALL=C.UTF-8"
      # The leak checker walks the dynamic thread-local storage of loaded plugins (the image
      # formats) and can crash doing so at exit; without the __tls_get_addr interception it
      # does not walk it. The sanitizer's allocator otherwise hands freed pages back to the
      # system from inside a free() every few seconds, which on a loaded machine stalls the
      # thread that frees for up to seconds: a window's thread then answers late through no
      # code of the program's, and the tests that time its answers judge that stall instead.
      # Freed memory is still held back and poisoned as before.
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0:allocator_release_to_os_interval_ms=-1"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  # The suites are listed when CTest starts, from the program as built, and listed again only
  # when the program or the way they are declared is newer than the list.
  set(_ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${_ctest_file}]==] OR
     NOT [==[${_ctest_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
     NOT [==[${_ctest_file}]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT [==[${_ctest_file}]==] IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/TaviroTestSuites.cmake]==])
    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
    set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(TEST_LABEL [==[${ARG_LABEL}]==])
    set(TEST_TIMEOUT 900)
    set(TEST_ENVIRONMENT [==[${_environment}]==])
    set(CTEST_FILE [==[${_ctest_file}]==])
    include([==[${PROJECT_SOURCE_DIR}/cmake/TaviroTestSuites.cmake]==])
  endif()
  include([==[${_ctest_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()
