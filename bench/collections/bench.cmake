# collections: the reload of a manual collection of 50,000 members through the
# library's own publications controller (the member ids selected from its
# items, mapped to live publications, gathered into the member set), next to
# the same SELECT of member ids run directly on the store in the same run;
# prints the ratio, and beside it the old baseline's, where a benchmark-made
# controller answered the members from a hash of its own.
set(BENCH_SOURCES CollectionsBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
