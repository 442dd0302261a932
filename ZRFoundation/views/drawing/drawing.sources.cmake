# Drawing pieces of the views: image operations and badged thumbnails,
# named gradients, the labeled background bar and drop shadows, and the
# avatars drawn for names without a picture.
set(AREA_SOURCES
  ZRImageExtensions.cpp
  ZRNamedGradients.cpp
  ZRLabeledBackgroundView.cpp
  ZRStringAvatarGenerator.cpp)
set(AREA_TESTS
  ZRImageExtensionsTest.cpp
  ZRImageCrossCheckTest.cpp
  ZRNamedGradientsTest.cpp
  ZRLabeledBackgroundViewTest.cpp
  ZRStringAvatarGeneratorTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
