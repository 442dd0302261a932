# word_handler: the manuscript text of a document with 2,000 citation fields,
# 200 footnotes and 20 tables read by the Word handler (a) on the in-process
# fake, next to a loop issuing the same model calls directly (goal: at most
# 1.2), and (b) in LibreOffice Writer, next to one raw UNO enumeration of the
# same document's text portions (goal: at most 2); same run, ratios printed.
set(BENCH_SOURCES WordHandlerBench.cpp)
set(BENCH_LIBS ZRFoundation platform_office platform_office_uno)
