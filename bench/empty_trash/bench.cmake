# empty_trash: emptying a trash of 1,000 publications (people, tags,
# collection items, files with annotations, reviews, journals emptied by it)
# through the publications controller, against the same rows deleted with
# hand-written SQL in one transaction, in the same run; prints the ratio
# (goal <= 3), and next to it the same deletes by hand in transactions of 20
# (what SQLite itself takes for the trash's commits).
set(BENCH_SOURCES EmptyTrashBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
