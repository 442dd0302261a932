# csl: one journal article rendered through APA and IEEE (citation and bibliography,
# cold memos), cached term lookups along a three-locale chain, bibliographies of 1,000
# and 10,000 generated items in APA and Chicago author-date (items/s, peak memory),
# and 10,000 single citations; the same work through citeproc-js under Node.js,
# with the items/s and peak memory ratios printed; and through pandoc's citeproc
# (Debian's pandoc, a whole process per run on the same items; skipped when
# pandoc is missing), with its ratios printed beside them. `make bench` installs
# citeproc-js with npm ci in tools/csl-compare first; when it is missing the
# reference is skipped and the last line says the ratios are missing.
set(BENCH_SOURCES CSLBench.cpp)
set(BENCH_LIBS ZRFoundation csl_compare_core)
