# rule_editor: building the predicates of a 50-row rule editor (rows, rule
# dictionaries, the merged configuration, the smart collection's statements)
# against the same 50 dictionaries made in code and turned into statements,
# and restoring that configuration into the editor against making 50 empty
# rows, in the same run; prints both ratios (goals <= 1.5, the predicates
# under 20 ms, the restore under 100 ms).
set(BENCH_SOURCES RuleEditorBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Widgets)
