# pasteboard_writers: copying 500 publications as formatted references (RTF,
# HTML, plain text, cite keys, the times-cited counts) against the citation
# formatter alone on the same 500 (goal: at most 1.3); re-marking the cite
# tags of a 20 KB note holding 200 tags after a change against parsing the
# note with citeGroupsForString alone (goal: at most 2, and under 5 ms).
set(BENCH_SOURCES PasteboardWritersBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Widgets)
