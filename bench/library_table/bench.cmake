# library_table: the library window's publication table (ZRTableView with its
# column cells) over a model of 100,000 stored publications, scrolled a page
# at a time to the end and refreshed after a model reset, next to a plain
# QTableView with default delegates on the same model, offscreen, in the same
# run (goal: at most 1.5x per frame and per refresh, every frame under 16 ms).
set(BENCH_SOURCES LibraryTableBench.cpp)
set(BENCH_LIBS library_window_core SQLite::SQLite3)
