# feed_engine_readers: the patent search's and the education portal's item
# readers, each on a 2,000-item feed (the fixture's items repeated under new
# identifiers) read into temporary publications (consolidation left out of
# both arms), against libxml2 parsing the same bytes and evaluating the same
# paths per item, in the same run; prints each ratio (goal: at most 2).
set(BENCH_SOURCES FeedEngineReadersBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
