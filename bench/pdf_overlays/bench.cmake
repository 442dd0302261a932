# pdf_overlays: one page drawn with 500 highlights, 50 notes and 200 ink
# lines over it against the bare page rendered in the same run (goal: at
# most 1.3x), and 10,000 hit tests through the overlays against plain
# rectangle tests of the same geometry (goal: at most 2x).
set(BENCH_SOURCES PDFOverlaysBench.cpp)
set(BENCH_LIBS ZRFoundation)
