# zotero_import: a Zotero library of 1,000 items, 300 of them with a 200 KB PDF,
# imported from a loopback server with the pacing off (sign-in, pages of 3,
# BibTeX items, files, publications and file records stored), next to libcurl
# fetching the same pages, items and files in the same run with a multi handle
# keeping as many transfers going as the import's client does (and, as the old
# baseline, with one handle one after another).
# Goal: at most 1.5x the multi handle.
set(BENCH_SOURCES ZoteroImportBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
