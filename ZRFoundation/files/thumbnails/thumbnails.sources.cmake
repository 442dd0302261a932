# Thumbnails, icons and cover pictures: image helpers and the drawing of
# previews, PDF pages, web pages and placeholders.
set(AREA_SOURCES
  ZRThumbnailImages.cpp
  ZRThumbnailRenderer.cpp
  ZRThumbnailOperation.cpp
  ZRThumbnailPictures.cpp)
set(AREA_TESTS
  ThumbnailImagesTest.cpp
  ThumbnailRendererTest.cpp
  ThumbnailOperationTest.cpp
  ThumbnailCrossCheckTest.cpp
  ThumbnailPicturesTest.cpp
  ThumbnailToolTest.cpp)
set(AREA_TEST_LIBS http_test_server)

# The web-page renderer, a script over headless Chromium, is shipped among the
# framework's helper programs.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tomely_thumbnail_url ${PROJECT_BINARY_DIR}/ZRFoundation/tomely_thumbnail_url
  COPYONLY)
