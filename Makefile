# Thin wrappers over CMake and CTest. `make test` and `make run` install what
# is missing first (scripts/install-deps).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

run: build
	@echo "The dialog is not built yet. Compare two files from the command line:"
	@echo "  $(BUILD)/bin/vantrel-compare -w 2 -d file1.bin file2.bin report.txt"
	@$(BUILD)/bin/vantrel-compare --help

# Times the engine against cat, cmp -l and dd (bench/run says how; a quick
# run: make bench BENCH_QUICK=1).
bench: build
	@BUILD=$(BUILD) bench/run

clean:
	rm -rf $(BUILD)
