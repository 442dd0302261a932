# The BibTeX parser: btparse in a child process of its own, the entries
# decoded through ICU converters and the TeX decoder.
set(AREA_SOURCES
  ZRBtparseReader.cpp
  BDSKBibTeXParser.cpp)
set(AREA_TESTS
  BDSKBibTeXParserTest.cpp
  BDSKBibTeXParserPeerTest.cpp
  BDSKBibTeXParserFuzzTest.cpp)

find_library(TOMELY_BTPARSE_LIBRARY btparse REQUIRED)
# The framework target exists only once every fragment is read.
cmake_language(DEFER CALL target_link_libraries ZRFoundation PRIVATE ${TOMELY_BTPARSE_LIBRARY})
