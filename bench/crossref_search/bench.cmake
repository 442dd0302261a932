# crossref_search: 20 CrossRef metadata searches of 100 hits each, every hit
# with a formatted reference of 200 characters, through the search-engine
# controller until the observer has each search's publications (scored,
# sorted, read from their COinS texts and consolidated); next to libcurl
# fetching the same 20 answers one after another from the same loopback
# server in the same run. The server holds every answer 20 ms in both arms.
# Prints the ratio and milliseconds per search.
# Goal: at most 1.3x.
set(BENCH_SOURCES CrossrefSearchBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server platform_http CURL::libcurl)
