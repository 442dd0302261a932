# bibliometric_reader: one answer file of 2,000 Altmetric records of 50 posts
# each, read into bibliometric records with every accessor called once, next
# to decoding the same bytes with QJsonDocument and reading the same members,
# in the same run. Prints the ratio (goal: at most 2).
set(BENCH_SOURCES BibliometricReaderBench.cpp)
set(BENCH_LIBS ZRFoundation)
