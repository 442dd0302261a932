# Consolidation of imported records (the process-wide service, which also
# spreads trash and archive work over the libraries, and the controller's own
# steps) and the verification of container counts.
set(AREA_SOURCES
  RecordConsolidation.cpp
  ZRPublicationsControllerConsolidation.cpp
  ZRPublicationsService.cpp
  ZRPublicationsServiceTrash.cpp)
set(AREA_TESTS
  ConsolidationTest.cpp)
