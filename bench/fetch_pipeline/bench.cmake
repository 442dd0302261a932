# fetch_pipeline: 200 stored publications with a DOI each, 50 of them with the
# address of a 5 MB PDF, handed to the fetch service (handlePublication:) with
# the real CrossRef and PDF fetchers against a loopback CrossRef and publisher,
# next to plain libcurl making the same requests in the same run: the CrossRef
# look-ups one after another beside the PDFs one after another, as the
# fetchers' queues run them. Every answer is held 20 ms in both arms; prints
# the ratio (goal: at most 1.3).
set(BENCH_SOURCES FetchPipelineBench.cpp)
set(BENCH_LIBS ZRFoundation http_test_server CURL::libcurl PkgConfig::QPDF)
