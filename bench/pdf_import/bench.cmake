# pdf_import: a synchronous PDF import (nothing stored) of 300 two-page text
# PDFs through the import controller, against poppler reading every file's
# information and the text of its pages 1 and 2 in this process (pdfinfo and
# pdftotext read one file per call, so running them would time 600 process
# starts) in the same run; prints the ratio (goal: at least as fast as
# poppler, a ratio of at most 1), and beside it the ratio to the old baseline,
# poppler-utils' pdfinfo plus pdftotext run on every file.
set(BENCH_SOURCES PDFImportBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Core PkgConfig::QPDF PkgConfig::POPPLER_QT6)
