# controls_painting: 10,000 rating cells painted offscreen through the cell
# delegate next to QStyledItemDelegate painting the same numbers as text
# (goal: at most 2x), and 1,000 soft-button paints next to QPushButton under
# the Fusion style (goal: at most 1.5x).
set(BENCH_SOURCES ControlsPaintingBench.cpp)
set(BENCH_LIBS ZRFoundation)
