# The small handlers of editors, presentation programs and the manuscript
# editor: identities, capabilities and their few own operations.
set(AREA_SOURCES
  ZREditorHandlers.cpp)
set(AREA_TESTS
  EditorHandlersTest.cpp)
