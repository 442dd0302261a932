# The store coordinator: nested transactions, suspension, the controller
# table, stored-object persistence, tables from the entity model and the live
# schema; the entity model resources' reader.
set(AREA_SOURCES
  ZREntityModel.cpp
  ZRPersistentStoreCoordinator.cpp
  ZRPersistentStoreCoordinatorPersistence.cpp
  ZRPersistentStoreCoordinatorSchema.cpp
  ZRSQLiteDatabaseCoordinatorSupport.cpp)
set(AREA_TESTS
  CoordinatorCrashSafetyTest.cpp
  ZREntityModelTest.cpp
  ZRPersistentStoreCoordinatorPersistenceTest.cpp
  ZRPersistentStoreCoordinatorSchemaTest.cpp
  ZRPersistentStoreCoordinatorTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
