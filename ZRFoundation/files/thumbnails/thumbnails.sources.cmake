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
  ThumbnailPicturesTest.cpp)
set(AREA_TEST_LIBS http_test_server)
