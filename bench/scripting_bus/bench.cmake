# scripting_bus: plainTitle of 1,000 publications read over a private session
# bus from a QtDBus client, next to the same number of calls to a trivial echo
# object on the same bus in the same run. Prints the ratio (goal: at most 1.5).
set(BENCH_SOURCES ScriptingBusBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::DBus)
