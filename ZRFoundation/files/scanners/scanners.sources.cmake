# The scanners the machine reaches and the library's default scanner.
set(AREA_SOURCES
  ZRScannerController.cpp)
set(AREA_TESTS
  ZRScannerControllerTest.cpp)
