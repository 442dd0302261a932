# hosted_files: 100 hosted files of 1 MiB uploaded (each upload followed by the
# reading-list refresh it asks for) and then downloaded through the hosted-files
# client, next to libcurl making the same requests one after another in the same
# run. Goal: the client reaches at least 80% of curl's throughput (time ratio at
# most 1.25).
set(BENCH_SOURCES HostedFilesBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
