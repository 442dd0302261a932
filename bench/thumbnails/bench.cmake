# thumbnails: stored thumbnails of 300 one-page PDFs (page 1 fitted to 450 x 600,
# framed, JPEG 80, written) next to poppler rendering page 1 of the same files
# in this process as pdftoppm -jpeg -scale-to 600 -f 1 -l 1 does (pdftoppm
# reads one PDF per call, so a process per file would time 300 process
# starts), in the same run. Goal: at least as fast as poppler (time ratio at
# most 1). The old baseline, pdftoppm run once per file, is printed beside.
set(BENCH_SOURCES ThumbnailsBench.cpp)
set(BENCH_LIBS ZRFoundation PkgConfig::POPPLER_QT6)
