# button_bars: the fitting height of a multi-row view of 1,000 soft buttons
# next to a bare loop summing the same buttons' size hints with wrapping
# (goal: at most 2x), and reloading a toggle bar of 1,000 unchanged keywords
# next to its first reload, which makes the buttons (goal: at most 0.2x).
set(BENCH_SOURCES ButtonBarsBench.cpp)
set(BENCH_LIBS ZRFoundation)
