# Control of the companion application: finding, starting and stopping it,
# its login item, the notifications between host and companion, and the
# publications it added.
set(AREA_SOURCES
  ZRQuotivaAppController.cpp
  ZRQuotivaMethods.cpp)
set(AREA_TESTS
  ZRQuotivaMethodsTest.cpp
  ZRQuotivaAppControllerTest.cpp)

# A stand-in companion for the tests that start, stop and hear a real process;
# the tests copy it to where the companion is installed.
add_executable(tomely_test_companion ${PROJECT_SOURCE_DIR}/tests/citations/companion/TestCompanion.cpp)
target_link_libraries(tomely_test_companion PRIVATE platform_notifications SQLite::SQLite3)
add_library(tomely_test_companion_location INTERFACE)
target_compile_definitions(tomely_test_companion_location INTERFACE
  ZR_TEST_COMPANION="$<TARGET_FILE:tomely_test_companion>")
add_dependencies(tomely_test_companion_location tomely_test_companion)
list(APPEND AREA_TESTS CompanionProcessTest.cpp)
set(AREA_TEST_LIBS tomely_test_companion_location)
