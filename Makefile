BUILD ?= build
JOBS ?= $(shell nproc)
# Tests mostly wait on sockets, X servers and other programs, so more of them run than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

.PHONY: setup build run test bench relay clean fuzz fuzz-smoke build-win test-win build-asan test-asan

WIN_BUILD ?= build-win
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
# Stop each target after this many executions (empty: no cap), and run this many targets at once.
FUZZ_RUNS ?=
FUZZ_JOBS ?= 1
ASAN_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

setup:
	@bash tools/setup.sh

# Line tables only (-g1): backtraces and breakpoints name every line, and the build takes a
# quarter less time than with full debug info. A debugger that shows variables wants a build of
# its own: cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug.
build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/app/brindle

test: build
	@bash tools/ctest-with-costs.sh $(BUILD) plain --output-on-failure -j $(TEST_JOBS) --timeout 300
	@$(MAKE) --no-print-directory test-win

# The Win32 layer, cross-compiled with mingw-w64; its tests run under a headless Wine.
build-win: setup
	@cmake -S . -B $(WIN_BUILD) -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

test-win: build-win
	@bash tools/test-win.sh $(WIN_BUILD)

# Every test area and the programs the tests start, built with AddressSanitizer and UBSan, and
# each fuzz target replaying its corpus; the suite then runs with leak detection. Leaks inside
# system libraries are suppressed in tools/lsan.supp; the source checks (format, layering,
# self-contained) are left to make test.
# The fault tests run a program under libfaketime, preloaded ahead of the sanitizer runtime.
# -O1 -g1 (line tables only) builds in two thirds of the CPU time of -O2 -g and still names every line.
build-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DBRINDLE_SANITIZE=ON -DBRINDLE_BENCH=OFF -DBRINDLE_TOOLS=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
		bash tools/ctest-with-costs.sh $(ASAN_BUILD) asan --output-on-failure -j $(TEST_JOBS) --timeout 600 \
		-E '^(format|layering|self-contained)$$'

# The relay server, for example: make relay RELAY_ARGS="--groups groups.txt --listen 0.0.0.0"
relay: build
	@$(BUILD)/src/relay/brindle-relay $(RELAY_ARGS)

bench: build
	@bash tools/run-benchmarks.sh $(BUILD)

# libFuzzer needs clang (with AddressSanitizer and UBSan); only the fuzz targets and the libraries
# they use are built there.
fuzz-build = CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DBRINDLE_FUZZ=ON -DBRINDLE_BENCH=OFF -DBRINDLE_TESTS=OFF -DBRINDLE_TOOLS=OFF >/dev/null && \
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: setup
	@$(fuzz-build)
	@$(SANITIZER_ENV) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_JOBS=$(FUZZ_JOBS) bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every fuzz target under libFuzzer for a few seconds. CI replays the corpora in make test-asan instead.
fuzz-smoke: setup
	@$(fuzz-build)
	@cd $(FUZZ_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz

clean:
	@rm -rf $(BUILD) $(FUZZ_BUILD) $(WIN_BUILD) $(ASAN_BUILD)
