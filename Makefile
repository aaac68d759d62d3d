# Thin wrappers over CMake and CTest. `make test` and `make run` install what
# is missing first (scripts/install-deps).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run clean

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

clean:
	rm -rf $(BUILD)

# The native 32-bit Windows program, cross-built with MinGW-w64
# (cmake/i686-w64-mingw32.cmake): build-win32/bin/vantrel.exe and
# vantrel-compare.exe. Its tests run under Wine, with a prefix in the build
# folder (scripts/wine-run); `make test` runs them too.
WIN_BUILD ?= build-win32
WIN_CMAKE_FLAGS ?=

.PHONY: windows test-windows clean-windows

windows: deps
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(WIN_CMAKE_FLAGS) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows: windows
	@ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

test: test-windows

clean: clean-windows

clean-windows:
	rm -rf $(WIN_BUILD)
