# online_patch: the JSON patch between two online records of 200 authors
# each that differ in one author (createPatchBetween with its version test),
# next to comparing the same two records with QJsonValue equality alone in
# the same run. Prints the ratio (goal: at most 3).
set(BENCH_SOURCES OnlinePatchBench.cpp)
set(BENCH_LIBS ZRFoundation)
