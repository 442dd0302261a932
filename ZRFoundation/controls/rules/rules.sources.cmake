# The smart-collection rule editor: the rule rows, the view that stacks them
# and answers from the rule templates, and the panel that reads and writes a
# smart collection's configuration.
set(AREA_SOURCES
  ZRPredicateEditorView.cpp
  ZRPredicateEditorRule.cpp
  ZRPredicateEditor.cpp)
set(AREA_TESTS
  ZRPredicateEditorViewTest.cpp
  ZRPredicateEditorRuleTest.cpp
  ZRPredicateEditorTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
