# The BibTeX parser: btparse in a program of its own, tomely-btparse, the
# entries decoded in the framework through ICU converters and the TeX decoder.
set(AREA_SOURCES
  ZRBtparseReader.cpp
  BDSKBibTeXParser.cpp)
set(AREA_TESTS
  BDSKBibTeXParserTest.cpp
  BDSKBibTeXParserPeerTest.cpp
  BDSKBibTeXParserFuzzTest.cpp
  ZRBtparseReaderTest.cpp)

# The framework never links btparse: its globals clash with libxml2's
# ("comment") and it ends its process on some inputs. The program is built
# next to the framework library, where the reader looks for it, and with it.
find_library(TOMELY_BTPARSE_LIBRARY btparse REQUIRED)
add_library(tomely_btparse_records STATIC ${CMAKE_CURRENT_LIST_DIR}/ZRBtparseRecords.c)
target_link_libraries(tomely_btparse_records PUBLIC ${TOMELY_BTPARSE_LIBRARY})
add_executable(tomely-btparse ${CMAKE_CURRENT_LIST_DIR}/ZRBtparseMain.c)
target_link_libraries(tomely-btparse PRIVATE tomely_btparse_records)
set_target_properties(tomely_btparse_records tomely-btparse PROPERTIES AUTOMOC OFF)
# The framework target exists only once every fragment is read.
cmake_language(DEFER CALL add_dependencies ZRFoundation tomely-btparse)
