# search_roundtrip: 20 batches of a 30-record page through the search-engine
# controller and a small member of its own, each batch started from the run
# details of the one before, until the observer has that batch's
# publications; next to libcurl fetching the same pages one after another
# from the same loopback server in the same run. The server holds every
# answer 20 ms, as a nearby catalogue would, in both arms. Prints the ratio
# and milliseconds per batch.
# Goal: at most 1.3x.
set(BENCH_SOURCES SearchRoundtripBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server platform_http CURL::libcurl)
