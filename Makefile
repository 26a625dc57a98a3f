BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench relay clean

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

clean:
	@rm -rf $(BUILD)
