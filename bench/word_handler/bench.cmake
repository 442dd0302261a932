# word_handler: the manuscript text of a document with 2,000 citation fields,
# 200 footnotes and 20 tables read by the Word handler on the in-process fake,
# next to a loop issuing the same model calls directly in the same run;
# prints the ratio (goal: at most 1.2).
set(BENCH_SOURCES WordHandlerBench.cpp)
set(BENCH_LIBS ZRFoundation)
