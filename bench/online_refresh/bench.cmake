# online_refresh: refreshing a shared collection of 2,000 records from a
# loopback service through the online client (request, answer, 2,000 new
# copies stored, filed and watched), next to storing the same 2,000 records,
# deserialized beforehand, with addPublicationToLibrary in the same run.
# Goal: the refresh takes at most 1.5 times as long.
set(BENCH_SOURCES OnlineRefreshBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server)
