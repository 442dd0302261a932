# The running programs of this user on /proc (launching and killing them).
set(AREA_SOURCES
  ZRAppServices.cpp)
set(AREA_TESTS
  ZRAppServicesTest.cpp)
