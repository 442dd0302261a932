# drive_listing: one Drive list cycle over 5,000 entries in 50 folders (pages
# of 1,000) from a loopback Drive fake with no request delay: the whole list,
# page after page, then every folder's contents; next to libcurl fetching the
# same pages in the same run (the list's pages one after another, then the
# folders' with as many transfers at once as the link's client runs).
# Goal: at most 1.5x libcurl.
set(BENCH_SOURCES DriveListingBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
