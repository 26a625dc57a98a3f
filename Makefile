BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench clean test-asan fuzz fuzz-smoke

ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/sanitizer/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

setup:
	@bash tools/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/app/brindle

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@bash tools/run-benchmarks.sh $(BUILD)

# Sanitizer builds use clang (AddressSanitizer, UBSan and libFuzzer's coverage); the fuzz build
# leaves the tests out.
sanitizer-build = CC=clang CXX=clang++ cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DBRINDLE_FUZZ=ON -DBRINDLE_BENCH=OFF -DBRINDLE_TESTS=$(2) >/dev/null && cmake --build $(1) -j $(JOBS)

test-asan: setup
	@$(call sanitizer-build,$(ASAN_BUILD),ON)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

fuzz: setup
	@$(call sanitizer-build,$(FUZZ_BUILD),OFF)
	@$(SANITIZER_ENV) bash tools/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Every fuzz target for a few seconds, so that each keeps building and running.
fuzz-smoke: setup
	@$(call sanitizer-build,$(FUZZ_BUILD),OFF)
	@cd $(FUZZ_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -L fuzz

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
