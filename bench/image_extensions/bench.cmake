# image_extensions: 1,000 photos of 1024 x 768 fitted into 64 x 64 with a
# count badge next to QImage::scaled (smooth) of the same photos alone (goal:
# at most 1.5x), and 1,000 square avatars of 28 x 28 next to drawing the same
# acronyms as plain text into images of that size (goal: at most 2x).
set(BENCH_SOURCES ImageExtensionsBench.cpp)
set(BENCH_LIBS ZRFoundation)
