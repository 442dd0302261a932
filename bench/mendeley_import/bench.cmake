# mendeley_import: a Mendeley library of 2,000 documents (pages of 50), 20
# folders of 100 documents, 300 files of 200 KB and 1,000 annotations,
# imported from a loopback server (sign-in, documents, folders and their
# members, file lists, files and annotation lists; every publication, author,
# keyword, collection, file record and annotation stored), next to libcurl
# fetching the same pages and files in the same run with a multi handle keeping
# as many transfers going as the import's client does (each list's pages one
# after another, as their "next" links come; each file after its list), and,
# as the old baseline, with one handle one after another.
# Goal: at most 1.5x the multi handle.
set(BENCH_SOURCES MendeleyImportBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
