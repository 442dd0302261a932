# volume_listing: `ls -l` of the mounted volume's All Publications folder
# holding the files of 10,000 publications against `ls -l` of a real folder of
# hard links to the same files, warm and right after a database-closed
# notification (goals: at most 2x warm, at most 5x cold); `find -ls` over the
# Collections and Labels folders (twenty collections of 500, flags, colour
# labels and ratings spread over the publications) against the same trees of
# hard links, warm and cold (goals: at most 1.5x, at most 4x); then fio reads of a
# 256 MiB attached file through the volume against the file itself,
# sequential 1 MiB (goal: at least 0.6x) and random 4 KiB (at least 0.3x).
# Prints the ratios, or why the volume could not be mounted.
set(BENCH_SOURCES VolumeListingBench.cpp)
set(BENCH_LIBS ZRFoundation platform_fuse)
