# web_parsers: the DOI parser and the meta-tag parser on a 2 MB article page
# with 5,000 references (tidied into a document, candidates found, weighed and
# chosen; meta pairs read and mapped onto a publication), each against
# libxml2's HTML parse of the same page plus the same XPath evaluations and
# string reads in the same run; prints both ratios (goal: at most 2 each).
set(BENCH_SOURCES WebParsersBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
