# keyword_selector: a refresh of the keyword selector over 100 publications
# carrying 5,000 tags against the keywords controller's tagsForPublication
# calls for those publications alone, and opening the authors picker on
# 20,000 authors against the authors controller's allAuthors alone, in the
# same run; prints both ratios (goals <= 1.3, the picker under 100 ms).
set(BENCH_SOURCES KeywordSelectorBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Widgets)
