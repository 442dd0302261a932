# The running programs of this user on /proc (launching and killing them) and
# the user's login items as desktop autostart entries.
set(AREA_SOURCES
  ZRAppServices.cpp
  ZRLaunchServicesLoginItems.cpp)
set(AREA_TESTS
  ZRAppServicesTest.cpp
  LoginItemsTest.cpp)
