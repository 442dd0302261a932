# wos_search: 20 searches of 20 records through the search-engine controller
# and the citation-index engine (one sign-in for the run), each batch started
# from the run details of the one before, until the observer has that
# batch's publications; next to libcurl posting the same 20 envelopes one
# after another to the same loopback server in the same run. The server
# holds every answer 20 ms in both arms. Prints the ratio and milliseconds
# per search. Goal: at most 1.3x.
set(BENCH_SOURCES WOSSearchBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server platform_http CURL::libcurl)
