# quotiva_start: the companion under an Xvfb the bench starts (openbox as the
# window manager, trayer as the XEmbed tray), on a library the library
# manager made: from the process start to its tray icon embedded in the tray,
# and from the hot key (Control+M sent through XTest) to its panel mapped,
# next to a minimal Qt program doing only that (bench_quotiva_start_minimal:
# a QSystemTrayIcon, one passive grab of the same key on the root window, a
# frameless window shown when it is pressed), in the same run. Prints both
# ratios and the hot key's milliseconds.
# Goals: at most 1.5x each, and under 100 ms for the hot key.
# Building it builds the companion and the minimal program in the same
# build folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUOTIVA_START_X REQUIRED IMPORTED_TARGET x11 xtst)
pkg_check_modules(QUOTIVA_START_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(bench_quotiva_start_minimal EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/MinimalTray.cpp")
target_link_libraries(bench_quotiva_start_minimal PRIVATE Qt6::Widgets PkgConfig::QUOTIVA_START_XCB)
cmake_language(DEFER CALL add_dependencies bench_quotiva_start bench_quotiva_start_minimal Quotiva)
set(BENCH_SOURCES QuotivaStartBench.cpp)
set(BENCH_LIBS quotiva_core platform_ui_testing PkgConfig::QUOTIVA_START_X)
