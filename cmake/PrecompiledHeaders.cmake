# Two precompiled headers serve the whole tree, each compiled once:
#   tomely_pch       libraries (platform areas, the framework)
#   tomely_test_pch  test programs; it adds GoogleTest, whose headers depend on
#                    the GTEST_HAS_PTHREAD definition that GTest::gtest brings
# A target reuses one with tomely_use_pch(target) or tomely_use_test_pch(target).
# GCC refuses a precompiled header built with other code-generation flags: a
# reusing target must link Qt6::Core as the provider does (Qt adds -fPIC to
# programs too) and keep the same standard and flags; it may add compile
# definitions but must have every one the provider was built with. CMake's
# -Winvalid-pch reports a header that was not used.
add_library(tomely_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderAnchor.cpp)
target_link_libraries(tomely_pch PRIVATE Qt6::Core)
target_precompile_headers(tomely_pch PRIVATE ${TOMELY_PCH_HEADERS})

add_executable(tomely_test_pch ${PROJECT_SOURCE_DIR}/cmake/PrecompiledHeaderProgram.cpp)
target_link_libraries(tomely_test_pch PRIVATE Qt6::Core GTest::gtest GTest::gmock)
target_compile_options(tomely_test_pch PRIVATE ${TOMELY_TEST_COMPILE_OPTIONS})
target_precompile_headers(tomely_test_pch PRIVATE ${TOMELY_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

function(tomely_use_pch target)
  target_precompile_headers(${target} REUSE_FROM tomely_pch)
endfunction()

function(tomely_use_test_pch target)
  target_compile_options(${target} PRIVATE ${TOMELY_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM tomely_test_pch)
endfunction()
