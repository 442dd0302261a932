# E-mail through the desktop's mail client: the default client, the texts of
# messages about publications, private copies of their files, and sending
# through xdg-email (a "mailto:" address without it).
set(AREA_SOURCES
  ZRMailClientApplication.cpp
  ZREmailController.cpp)
set(AREA_TESTS
  ZREmailControllerTest.cpp
  ../../model/EntityTestSupport.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3)
