# mendeley_import: a Mendeley library of 2,000 documents (pages of 50), 20
# folders of 100 documents, 300 files of 200 KB and 1,000 annotations,
# imported from a loopback server (sign-in, documents, folders and their
# members, file lists, files and annotation lists; every publication, author,
# keyword, collection, file record and annotation stored), next to libcurl
# fetching the same pages and files one after another in the same run.
# Goal: at most 2x.
set(BENCH_SOURCES MendeleyImportBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl)
