# sru_search: 20 batches of 20 Dublin Core records through the search-engine
# controller and the Gutenberg member of the SRU catalogue engines, each batch
# started from the run details of the one before once the observer had its
# publications; next to libcurl fetching the same 20 pages one after another
# from the same loopback server in the same run. The server holds every answer
# 20 ms in both arms. Prints the ratio and milliseconds per batch.
# Goal: at most 1.3x.
set(BENCH_SOURCES SRUSearchBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server platform_http CURL::libcurl)
