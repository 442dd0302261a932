# The reviews controller: new reviews, the reviews of a publication and the
# user's own one.
set(AREA_SOURCES
  ZRReviewsController.cpp)
set(AREA_TESTS
  ReviewsControllerTest.cpp)
