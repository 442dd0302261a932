# Import: the library of a mobile device (its database, publications,
# collections, annotations and proxies).
set(AREA_SOURCES
  ZRiOSRecord.cpp
  ZRSQLiteiOSManagedObjectResultSet.cpp
  ZRiOSPersistentStoreCoordinator.cpp
  ZRDevice.cpp
  ZRDeviceCollections.cpp
  ZRDeviceProxies.cpp)
set(AREA_TESTS
  DeviceImportTest.cpp)
set(AREA_TEST_LIBS)
