# The comparison with the reference processor (tools/csl-compare): csl-compare
# renders generated CSL-JSON items with our processor and with citeproc-js under
# Node.js and prints the differences per style; the CSL benchmark measures
# against the same reference. Node.js and the npm package are not build
# dependencies: both skip the reference when it is missing.
add_library(csl_compare_core STATIC
  ${PROJECT_SOURCE_DIR}/tools/csl-compare/CSLCompare.cpp
  ${PROJECT_SOURCE_DIR}/tools/csl-compare/CSLGeneratedItems.cpp
  ${PROJECT_SOURCE_DIR}/tools/csl-compare/CSLReference.cpp)
target_link_libraries(csl_compare_core PUBLIC csl_fixture_runner_core ZRFoundation)
add_executable(csl-compare ${PROJECT_SOURCE_DIR}/tools/csl-compare/CSLCompareMain.cpp)
target_link_libraries(csl-compare PRIVATE csl_compare_core)

# Regressions found by the comparison: fixtures of the suite's form over
# installed styles, whose expected text the reference produced once.
set(CSL_STYLES_FOLDER /usr/share/citation-style-language/styles)
if(EXISTS ${CSL_STYLES_FOLDER})
  add_test(NAME csl_real_style_regressions
    COMMAND csl-fixture-runner ${PROJECT_SOURCE_DIR}/tests/fixtures/csl/real-styles)
endif()
# The whole comparison on the styles the processor is held to: at least 98%
# of each style's entries and citations identical or explained by the
# departures list; skipped (77) when Node.js or the package is missing.
add_test(NAME csl_compare COMMAND csl-compare --count 300 --show 5 --at-least 98)
set_tests_properties(csl_compare PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)

# The comparison's own rules (the departures list) are tested with the
# citations tests.
set(AREA_TESTS CSLCompareTest.cpp)
set(AREA_TEST_LIBS csl_compare_core)
