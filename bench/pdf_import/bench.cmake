# pdf_import: a synchronous PDF import (nothing stored) of 300 two-page text
# PDFs through the import controller, against poppler-utils' pdfinfo plus
# pdftotext of pages 1 and 2 run on every file in the same run; prints the
# ratio (goal: at least as fast as the two tools, a ratio of at most 1).
set(BENCH_SOURCES PDFImportBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Core PkgConfig::QPDF)
