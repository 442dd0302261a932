# online_requests: 1,000 authenticated GETs of a small JSON answer from a
# loopback server through the online client (8 in flight on its queue), next
# to plain libcurl with the same headers on one multi handle of 8 transfers in
# the same run. Goal: the client reaches at least 80% of the raw throughput
# (time ratio at most 1.25).
set(BENCH_SOURCES OnlineRequestsBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
