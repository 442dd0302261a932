# The running programs of this user on /proc (launching and killing them) and
# the user's login items as desktop autostart entries and the applications
# that open an item, from desktop entries and mimeapps.list.
set(AREA_SOURCES
  ZRAppServices.cpp
  ZRLaunchServicesLoginItems.cpp
  ZRLaunchServicesApplications.cpp)
set(AREA_TESTS
  ZRAppServicesTest.cpp
  LoginItemsTest.cpp
  ApplicationsForURLTest.cpp)
