# style_refresh: the first full refresh of the style library over Debian's whole
# citation-style-language-styles package into an empty style database, next to
# a plain libxml2 parse of the same files in the same run; prints the ratio
# (goal: at most 3).
set(BENCH_SOURCES StyleRefreshBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
