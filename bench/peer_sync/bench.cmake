# peer_sync: 10,000 changed rows synced between two computers, each a process
# of the peer check's sync_e2e_peer with its own home and TLS server on
# 127.0.0.1 (the sync, the peer's pull over TLS and the final sync), against
# the same change set synced through a shared folder by two processes of
# sync_e2e_library, in the same run; prints the ratio (goal: at most 2).
# Needs those two programs built in the same build folder:
#   cmake --build build-bench --target sync_e2e_peer sync_e2e_library bench_peer_sync
set(BENCH_SOURCES PeerSyncBench.cpp)
set(BENCH_LIBS ZRFoundation)
