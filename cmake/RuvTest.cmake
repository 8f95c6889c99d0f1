# ruv_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK lock] [PRIVATE_NETWORK]
#              [TSAN_SUPPRESSIONS file])
# Labels: "unit", "e2e" (starts real programs on loopback), "concurrent"
# (also run under ThreadSanitizer); a test carries one of them. A test that
# needs something only one test may hold at a time names it as a
# RESOURCE_LOCK; a test that starts ruv gives it a free port instead.
# One GoogleTest executable per test file group; each test case runs as its
# own process under CTest, so library-wide state (the log) starts fresh.
# PRIVATE_NETWORK: the test runs in a network of its own (see
# testsupport/private_network.h), so that it may listen on ports 80 and 443
# and resolve the test host names.
# TSAN_SUPPRESSIONS: under ThreadSanitizer the test reads this file (in
# testsupport/) in place of tsan.supp.
# With BUILD_TESTING off it adds nothing; each directory's CMakeLists keeps its
# tests after its product targets and stops before them.
if(NOT BUILD_TESTING)
  function(ruv_add_test)
  endfunction()
  return()
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

set(RUV_TEST_DIR ${CMAKE_BINARY_DIR}/tests)

function(ruv_add_test)
  cmake_parse_arguments(T "PRIVATE_NETWORK" "NAME;RESOURCE_LOCK;TSAN_SUPPRESSIONS" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_PRIVATE_NETWORK)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest privatenetmain)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  endif()
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${RUV_TEST_DIR}
                        BUILD_RPATH "${RUV_OUTPUT_DIR};${RUV_TEST_DIR}")
  target_compile_definitions(${T_NAME} PRIVATE
    RUV_BIN_DIR="${RUV_OUTPUT_DIR}" RUV_TEST_DIR="${RUV_TEST_DIR}"
    RUV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # Test discovery cannot carry a list-valued property, so each test gets one
  # label; "concurrent" wins, since those tests also run under ThreadSanitizer.
  if("concurrent" IN_LIST labels)
    set(labels concurrent)
  else()
    list(GET labels 0 labels)
  endif()
  set(props LABELS "${labels}" TIMEOUT 300)
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_TSAN_SUPPRESSIONS AND RUV_SANITIZE MATCHES "thread")
    list(APPEND props ENVIRONMENT
         "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/testsupport/${T_TSAN_SUPPRESSIONS}")
  endif()
  # Parameterised tests are named by their parameter (".../ruvgb"); without
  # NO_PRETTY_VALUES CMake would append GoogleTest's dump of the parameter's
  # bytes to such a name, and ctest pads every line to the longest name.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()
