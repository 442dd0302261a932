# pickers: typing 20 keystrokes into a picker over 10,000 tags, each
# keystroke filtering the list, next to a QSortFilterProxyModel filtering and
# sorting the same names (goal: at most 1.5x, under 16 ms a keystroke).
set(BENCH_SOURCES PickersBench.cpp)
set(BENCH_LIBS ZRFoundation)
