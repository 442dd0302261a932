# The CSL test-suite runner: csl-fixture-runner runs a folder of fixtures of
# the public CSL processor test suite; the CTest test "csl_fixture_suite" runs
# it over the shared fixtures (beside the clone, in ../shared) against the
# list of fixtures expected to fail. The runner's core also builds into the
# citations tests.
add_library(csl_fixture_runner_core STATIC ${PROJECT_SOURCE_DIR}/tests/citations/CSLFixtureRunner.cpp)
target_link_libraries(csl_fixture_runner_core PUBLIC ZRFoundation)
add_executable(csl-fixture-runner ${PROJECT_SOURCE_DIR}/tests/citations/CSLFixtureRunnerMain.cpp)
target_link_libraries(csl-fixture-runner PRIVATE csl_fixture_runner_core)

set(CSL_FIXTURE_SUITE_FOLDER ${PROJECT_SOURCE_DIR}/../shared/fixtures/csl-test-suite)
# Tests of this folder are only written out when testing is on here too.
enable_testing()
add_test(NAME csl_fixture_suite
  COMMAND csl-fixture-runner
    --expected-failures ${PROJECT_SOURCE_DIR}/tests/fixtures/csl/expected-failures.txt
    ${CSL_FIXTURE_SUITE_FOLDER})
set_tests_properties(csl_fixture_suite PROPERTIES TIMEOUT 600)

set(AREA_TEST_LIBS csl_fixture_runner_core)
