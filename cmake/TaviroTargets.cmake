# Headers that most sources include are compiled once per target: parsing them was most of
# the compile time of a source. Test programs add the test framework; targets with widgets add
# the widget headers.
set(TAVIRO_PCH_CORE
    <algorithm> <functional> <memory> <mutex> <optional> <string> <vector>
    <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QPointer> <QString>
    <QStringList> <QVariant>)
set(TAVIRO_PCH_WIDGETS <QApplication> <QWidget>)
set(TAVIRO_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

function(taviro_precompile_headers target)
  cmake_parse_arguments(ARG "WIDGETS;TESTS" "" "" ${ARGN})
  set(_headers ${TAVIRO_PCH_CORE})
  if(ARG_WIDGETS)
    list(APPEND _headers ${TAVIRO_PCH_WIDGETS})
  endif()
  if(ARG_TESTS)
    list(APPEND _headers ${TAVIRO_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()

# One library target per subsystem folder; its sources are every .cpp/.h in the folder,
# so adding a module never touches a shared list.
function(taviro_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(Qt6::Widgets IN_LIST ARG_DEPS)
    taviro_precompile_headers(${target} WIDGETS)
  else()
    taviro_precompile_headers(${target})
  endif()
endfunction()

# One GoogleTest program per library target; every *.cpp in the folder is part of it.
function(taviro_add_test_program target)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${_sources})
  target_link_libraries(${target} PRIVATE taviro_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  taviro_precompile_headers(${target} WIDGETS TESTS)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${target}_TESTS
    PROPERTIES
      LABELS "${ARG_LABEL}"
      TIMEOUT 300)
  # gtest_discover_tests flattens its PROPERTIES into one list, so a list-valued property such
  # as ENVIRONMENT keeps only its first element and shifts every pair after it. The environment
  # is therefore set from a file that CTest reads after the list of discovered tests.
  set(_environment
      "QT_QPA_PLATFORM=offscreen"
      "TZ=UTC"
      "LC_ALL=C.UTF-8"
      # The leak checker walks the dynamic thread-local storage of loaded plugins (the image
      # formats) and can crash doing so at exit; without the __tls_get_addr interception it
      # does not walk it.
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(WRITE "${_include}"
       "if(${target}_TESTS)\n"
       "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT \"${_environment}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()
