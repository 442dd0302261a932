# Front door: `make test` sets up a fresh machine, builds and runs every test.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
# The benchmarks measure the libraries as -O2 makes them, in a folder of
# their own; the tests and the programs of `make run` use -O1, which builds in
# two thirds of the time.
BENCH_BUILD_DIR ?= build-bench
JOBS ?= $(shell nproc)
# Tests run as many at once as there are cores: some follow notices that a
# loaded machine delivers late.
TEST_JOBS ?= $(JOBS)
# A fresh build compiles each folder as one unit (see CMakeLists.txt).
CMAKE_FLAGS ?= -DTOMELY_UNITY_TESTS=ON -DTOMELY_UNITY_LIBRARIES=ON
OPTIMIZATION ?= -O1

.PHONY: all deps configure build test run check-asan bench format clean

all: build

deps:
	./scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DTOMELY_OPTIMIZATION=$(OPTIMIZATION)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Tests run on a private session bus and without a display server.
test: build
	QT_QPA_PLATFORM=offscreen dbus-run-session -- scripts/with-secret-service \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

# The companion on a sample library under $(BUILD_DIR)/run (its own HOME and
# XDG folders, never the user's): on the X display, or without one on a
# private Xvfb that leaves screenshots of the tray icon, menu and panel.
run: configure
	BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) ./scripts/run-quotiva

# The tests built with AddressSanitizer and UndefinedBehaviorSanitizer; each
# fuzz test reads mutated inputs for a minute instead of its short fixed run.
check-asan: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOMELY_SANITIZE=ON -DTOMELY_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 TOMELY_FUZZ_SECONDS=60 \
	  dbus-run-session -- ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j $(JOBS)

# bench_csl measures against citeproc-js, which npm installs into
# tools/csl-compare; without it the benchmark says in its last line that its
# ratios to the reference are missing.
bench: deps
	cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja $(CMAKE_FLAGS) -DTOMELY_OPTIMIZATION=-O2
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target benchmarks
	@if command -v npm >/dev/null 2>&1; then (cd tools/csl-compare && npm ci --no-audit --no-fund) \
		|| echo "npm ci failed in tools/csl-compare: bench_csl runs without its reference"; \
		else echo "npm is not installed: bench_csl runs without its reference"; fi
	@for b in $(BENCH_BUILD_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b; done

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(BENCH_BUILD_DIR)
