set(AREA_SOURCES ZRMainThread.cpp)
set(AREA_TESTS ZRMainThreadTest.cpp)
