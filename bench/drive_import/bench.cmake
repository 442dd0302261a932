# drive_import: one refresh cycle of the Drive link importing an allow-listed
# folder of 200 stored PDFs (64 KB each) from a loopback Drive fake with no
# request delay, each document stored as a publication in the folder's
# collection with its file record, into an emptied library each repetition;
# next to libcurl fetching the same list pages and downloading the same bytes
# on the same loopback in the same run (the list's pages one after another,
# then the folder's, then the files with as many transfers at once as the
# link's client runs).
# Goal: at most 1.5x libcurl.
set(BENCH_SOURCES DriveImportBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
