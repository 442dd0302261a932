# quotiva_start: the companion under an Xvfb the bench starts (openbox as the
# window manager, trayer as the XEmbed tray), on a library the library
# manager made: from the process start to its tray icon embedded in the tray,
# and from the hot key (Control+M sent through XTest) to its panel mapped,
# next to a minimal Qt program doing only that (a QSystemTrayIcon, one passive
# grab of the same key on the root window, a frameless window shown when it
# is pressed; the bench's own executable run with --minimal-tray), in the
# same run. Prints both ratios and the hot key's milliseconds.
# Goals: at most 1.5x each, and under 100 ms for the hot key.
# Needs the companion built in the same build folder:
#   cmake --build build-bench --target Quotiva bench_quotiva_start
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUOTIVA_START_X REQUIRED IMPORTED_TARGET x11 xtst)
set(BENCH_SOURCES QuotivaStartBench.cpp)
set(BENCH_LIBS quotiva_core platform_ui_testing PkgConfig::QUOTIVA_START_X)
