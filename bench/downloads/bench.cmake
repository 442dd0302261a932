# downloads: 200 file downloads of 1 MiB from a loopback server through the download
# controller (3 at a time) next to plain libcurl on 3 threads in the same run. Goal:
# the controller reaches at least 80% of the raw throughput (time ratio at most 1.25).
set(BENCH_SOURCES DownloadsBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
