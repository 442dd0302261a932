# local_search: three queries over a generated library of 100,000
# publications (titles, years, keywords, identifiers, ratings) through the
# local engine until its operation holds the results, next to one
# hand-written SQL statement per query that gives the same set
# (INTERSECT/UNION/EXCEPT, bound values), its rows loaded through the same
# publications controller, in the same run. Prints the ratio and
# milliseconds per query.
# Goals: at most 1.5x, and under 50 ms per query.
set(BENCH_SOURCES LocalSearchBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
