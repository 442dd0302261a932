# Value types: composed dates, date helpers, styled and attributed text.
set(AREA_SOURCES
  ZRComposedDate.cpp
  DateExtensions.cpp
  ZRAttributedString.cpp
  ZRMutableStyledString.cpp)
set(AREA_TESTS
  ZRComposedDateTest.cpp
  DateExtensionsTest.cpp
  ZRMutableStyledStringTest.cpp)
