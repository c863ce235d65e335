# Run by CTest before the tests (see taviro_add_test_program): lists the test suites of a
# GoogleTest program and declares one test per suite. A suite's tests share one process: most of
# a sanitizer-built test's cost is starting and ending the process, not the test itself.
#
# Called with TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_LABEL, TEST_ENVIRONMENT (a list),
# TEST_TIMEOUT and CTEST_FILE set.

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests (${_result}):\n${_errors}")
endif()

# A suite of more than this many tests is declared in parts of at most this many: a suite
# of fifteen window tests took over CTest's timeout in one process on a busy machine, and parts
# run side by side.
set(_part_size 5)

set(_content "")
# Declares the tests of one suite (or of one part of it) as one CTest test.
function(_declare name filter)
  string(APPEND _content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " LABELS [==[${TEST_LABEL}]==]"
    " TIMEOUT ${TEST_TIMEOUT}"
    " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]"
    # A filter that matches nothing would pass silently.
    " FAIL_REGULAR_EXPRESSION [==[0 tests from 0 test suites ran]==])\n")
  set(_content "${_content}" PARENT_SCOPE)
endfunction()

function(_declare_suite suite tests)
  list(LENGTH tests _count)
  if(_count LESS_EQUAL _part_size)
    _declare("${suite}" "${suite}.*")
  else()
    set(_part 0)
    set(_filter "")
    set(_in_part 0)
    foreach(_test IN LISTS tests)
      string(APPEND _filter "${suite}.${_test}:")
      math(EXPR _in_part "${_in_part} + 1")
      if(_in_part EQUAL _part_size)
        math(EXPR _part "${_part} + 1")
        _declare("${suite}.${_part}" "${_filter}")
        set(_filter "")
        set(_in_part 0)
      endif()
    endforeach()
    if(_in_part GREATER 0)
      math(EXPR _part "${_part} + 1")
      _declare("${suite}.${_part}" "${_filter}")
    endif()
  endif()
  set(_content "${_content}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_suite "")
set(_tests "")
foreach(_line IN LISTS _lines)
  # Suite lines start in the first column and end in "."; a typed suite adds "  # TypeParam...".
  # Test lines are indented; a parameterised test adds "  # GetParam() = ...".
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    if(NOT _suite STREQUAL "")
      _declare_suite("${_suite}" "${_tests}")
    endif()
    set(_suite "${CMAKE_MATCH_1}")
    set(_tests "")
  elseif(_line MATCHES "^  ([^ #][^ ]*)( .*)?$")
    list(APPEND _tests "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT _suite STREQUAL "")
  _declare_suite("${_suite}" "${_tests}")
endif()
file(WRITE "${CTEST_FILE}" "${_content}")
