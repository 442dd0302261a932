# crossref_search_reader: a metadata-search answer of 2,000 results, each with
# a 200-character formatted reference, read into search-mode records (the
# answer decoded, the records up to their dictionaries) next to decoding the
# same bytes with QJsonDocument and reading the same members, in the same run;
# the edit-distance scoring of the records is timed apart and printed (no
# goal). Prints the ratio (goal: at most 2).
set(BENCH_SOURCES CrossRefSearchReaderBench.cpp)
set(BENCH_LIBS ZRFoundation)
