# open_with: the Open With menu of a PDF built over 200 desktop entries (with
# their mimeinfo.cache and a mimeapps.list default) next to `gio mime
# application/pdf` over the same folders in the same run (goal: at most 1x);
# and 10,000 query texts taken to the search token field's pairs and back
# through a page that keeps what it is given, next to the query language's
# tokenizer alone on the same texts (goal: at most 1.5x). Prints both ratios.
set(BENCH_SOURCES OpenWithBench.cpp)
set(BENCH_LIBS ZRFoundation)
