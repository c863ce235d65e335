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

string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
set(_content "")
foreach(_line IN LISTS _lines)
  # Suite lines start in the first column and end in "."; a typed suite adds "  # TypeParam...".
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    string(APPEND _content
      "add_test([==[${_suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties([==[${_suite}]==] PROPERTIES"
      " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " LABELS [==[${TEST_LABEL}]==]"
      " TIMEOUT ${TEST_TIMEOUT}"
      " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]"
      # A filter that matches nothing would pass silently.
      " FAIL_REGULAR_EXPRESSION [==[0 tests from 0 test suites ran]==])\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${_content}")
