# publication_matching: the duplicate test over 10,000 library records x 100
# incoming records (1,000,000 pairs) next to a plain comparison of the same
# titles, and the universal citation key of 100,000 publications next to the
# CRC-32 of the same DOIs, in the same run; prints the ratios (goal for the
# matching: at most 20).
set(BENCH_SOURCES PublicationMatchingBench.cpp)
set(BENCH_LIBS ZRFoundation ZLIB::ZLIB)
