BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench relay clean fuzz fuzz-smoke

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

setup:
	@bash tools/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/app/brindle

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The relay server, for example: make relay RELAY_ARGS="--groups groups.txt --listen 0.0.0.0"
relay: build
	@$(BUILD)/src/relay/brindle-relay $(RELAY_ARGS)

bench: build
	@bash tools/run-benchmarks.sh $(BUILD)

# The fuzz targets need clang (libFuzzer, AddressSanitizer, UBSan); the tests stay out of that build.
fuzz-build = CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DBRINDLE_FUZZ=ON -DBRINDLE_BENCH=OFF -DBRINDLE_TESTS=OFF >/dev/null && cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: setup
	@$(fuzz-build)
	@$(SANITIZER_ENV) bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every fuzz target for a few seconds, so that each keeps building and running.
fuzz-smoke: setup
	@$(fuzz-build)
	@cd $(FUZZ_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz

clean:
	@rm -rf $(BUILD) $(FUZZ_BUILD)
