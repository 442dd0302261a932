# view_extensions: a 500-widget tree drawn into an image by
# imageWithViewAndSubviews next to QWidget::grab of the same tree (goal: at
# most 1.2x), and one step of a 600 x 400 dissolve next to a plain QPainter
# cross-fade of the two images (goal: at most 1.5x and under 8 ms a step).
set(BENCH_SOURCES ViewExtensionsBench.cpp)
set(BENCH_LIBS ZRFoundation)
