# transition_effects: one frame of a window flip at 1024 x 768 (both
# snapshots as layers, the visible one turned in perspective) next to drawing
# the two snapshots with a plain QPainter::drawImage (goal: at most 2x, and
# under 16 ms a frame).
set(BENCH_SOURCES TransitionEffectsBench.cpp)
set(BENCH_LIBS ZRFoundation)
