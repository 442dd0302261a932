# query_language: 100,000 queries (the query language's edge cases, real
# identifiers and generated mixes of field codes, phrases, operators and
# brackets of up to 20 tokens) parsed into trees and rendered as their
# description, next to a plain tokenizer splitting the same texts at spaces,
# quotes and brackets into a list of strings in the same run; prints the
# ratio (goal: at most 3).
set(BENCH_SOURCES QueryLanguageBench.cpp)
set(BENCH_LIBS ZRFoundation)
