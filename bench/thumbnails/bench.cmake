# thumbnails: stored thumbnails of 300 one-page PDFs (page 1 fitted to 450 x 600,
# framed, JPEG 80, written) next to pdftoppm run once per file on the same files
# (-jpeg -scale-to 600 -f 1 -l 1) in the same run. Goal: at least as fast as
# pdftoppm (time ratio at most 1).
set(BENCH_SOURCES ThumbnailsBench.cpp)
set(BENCH_LIBS ZRFoundation)
