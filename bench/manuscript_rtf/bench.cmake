# manuscript_rtf: a 5 MB RTF that LibreOffice wrote of Debian's licence texts
# read into plain text with its offset map and formats, next to unrtf --text
# of the same file in the same run; prints the ratio (goal: below 1, faster
# than unrtf).
set(BENCH_SOURCES ManuscriptRTFBench.cpp)
set(BENCH_LIBS ZRFoundation)
