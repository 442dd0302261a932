# Colour shades, class registrations, weakly held observers, database-wide
# notifications and hasContent for styled text.
set(AREA_SOURCES
  ColorExtensions.cpp
  ClassRegistry.cpp
  ZRDatabaseObserver.cpp
  DatabaseNotifications.cpp)
set(AREA_TESTS
  ColorExtensionsTest.cpp
  ClassRegistryTest.cpp
  DatabaseNotificationsTest.cpp
  AttributedStringExtensionsTest.cpp)
