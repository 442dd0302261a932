# annotations: mergeRectangles on 1,000 word rectangles plus the text under
# the rectangles of every page of a 300-page PDF (read through our page text),
# next to poppler's plain text extraction of the same pages in the same run;
# prints the ratio (goal: at most 1.5).
set(BENCH_SOURCES AnnotationsBench.cpp)
set(BENCH_LIBS ZRFoundation PkgConfig::QPDF PkgConfig::POPPLER_QT6)
