# volume_nodes: resolving the 10,000 file paths under All Publications (year,
# then first author) in the volume's built node tree, next to looking the
# same paths up in one flat hash in the same run; and building that tree from
# the library, next to the publications controller's fetch of the same
# publications. Prints both ratios (goals: at most 3 and at most 1.5).
set(BENCH_SOURCES VolumeNodesBench.cpp)
set(BENCH_LIBS ZRFoundation)
