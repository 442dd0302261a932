# style_list: the citation style list's cascade of title rules over the titles of
# the system's CSL style package (about 10,400 styles) for 200 typed prefixes,
# against one case-insensitive prefix scan of the same titles per prefix; prints
# the time per keystroke and the ratio (goal: under 16 ms a keystroke, at most 2).
set(BENCH_SOURCES StyleListBench.cpp)
set(BENCH_LIBS quotiva_core)
