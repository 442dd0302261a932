# citation_window: the companion's citation window under an Xvfb the bench
# starts, over a generated library of 50,000 publications and its full-text
# indexes. Opening: from the hot key's showSearchWindow to the window shown
# with its first list (registry reset, the three indexes closed and opened
# again, the library's two databases opened, the handler picked), next to
# opening the two database files and the three index files with SQLite
# directly and reading each one's schema. Searching: from the last keystroke
# (the 0.1 s timer aside) to the first result rows painted, next to the raw
# query: one FTS5 MATCH on the publication index for the first batch and the
# SELECT of those Publication rows into plain structs. Prints both ratios
# and the opening's milliseconds.
# Goals: opening at most 2x raw and under 150 ms; first rows at most 2x raw.
set(BENCH_SOURCES CitationWindowBench.cpp)
set(BENCH_LIBS quotiva_core platform_ui_testing SQLite::SQLite3)
