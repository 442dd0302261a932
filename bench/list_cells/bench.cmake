# list_cells: 10,000 publication rows of 400 x 44 painted offscreen through
# the cell delegate next to QStyledItemDelegate painting the same two text
# lines (goal: at most 2x, and under 0.2 ms a row).
set(BENCH_SOURCES ListCellsBench.cpp)
set(BENCH_LIBS ZRFoundation)
