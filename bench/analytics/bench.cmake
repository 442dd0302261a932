# analytics: 100,000 model-change events (publications added, tags added: links
# to ten tags the library holds) in 100 bursts of 1,000 through the usage
# recorder and its client, with the
# user's consent and a loopback server, the coalescing checks run by a manual
# clock between bursts; next to building the same events and encoding each to
# the base64 of its compact JSON alone in the same run. Prints the ratio per
# event (goal: at most 1.5) and the "track" requests the server saw (at most
# 100).
set(BENCH_SOURCES AnalyticsBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server)
