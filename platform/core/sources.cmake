set(AREA_SOURCES ZRLog.cpp ZRError.cpp)
set(AREA_TESTS ZRLogTest.cpp ZRErrorTest.cpp)
