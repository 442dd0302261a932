# fetch_throttle: 64 threads each send 8 requests to one host through the
# shared request throttler with a 50 ms delay, then the same threads over 8
# hosts, to a loopback server that notes when each request arrives. Goal: no
# two arrivals at one host closer than 45 ms, the one-host rate within 5% of
# 20 per second, and the eight-host rate 8x it within 10% (nothing is
# serialised across hosts); prints the ratios, and beside the arrivals the
# closest two requests leaving the throttler and the longest way from it to
# the server. Each thread opens its connection before the throttled requests.
set(BENCH_SOURCES FetchThrottleBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server platform_http)
