# Model types and the model-change notifications: names, posting on the main
# thread, and observers per model type and operation.
set(AREA_SOURCES
  ZRModelType.cpp
  ZRManagedObjectObserver.cpp
  ZRModelNotifications.cpp)
set(AREA_TESTS
  ZRModelNotificationsTest.cpp)
