# webdav_sync: 10,000 changed rows of one library synced into another through
# lighttpd's WebDAV over TLS with Basic authentication on 127.0.0.1 (the first
# library's run, then the second's, each a process of sync_e2e_library),
# against `curl -T` of the same patch file to the same server plus the merge
# alone of that patch into the second library, in the same run; prints the
# ratio (goal: at most 1.5). Needs sync_e2e_library built in the same build
# folder, lighttpd with its WebDAV and OpenSSL modules, openssl and curl:
#   cmake --build build-bench --target sync_e2e_library bench_webdav_sync
# Then PROPFIND of a 661-patch folder served by our library file server
# against lighttpd over the same folder, both over TLS, four keep-alive libcurl
# connections each (wrk cannot present the client certificate our server
# requires; it reports lighttpd's figure beside ours when installed); prints
# that ratio too (goal: at least half of lighttpd's requests per second).
set(BENCH_SOURCES WebDAVSyncBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3 CURL::libcurl)
