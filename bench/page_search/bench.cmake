# page_search: 20 INSPIRE result pages of 30 BibTeX entries through the
# search-engine controller, each batch started from the run details of the
# one before, until the observer has that batch's publications; next to
# libcurl fetching the same 20 pages one after another from the same loopback
# server in the same run. The server holds every answer 20 ms in both arms.
# Prints the ratio and milliseconds per page. Goal: at most 1.3x.
set(BENCH_SOURCES PageSearchBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server platform_http CURL::libcurl)
