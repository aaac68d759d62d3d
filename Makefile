# Thin wrappers over CMake and CTest. `make test` and `make run` install what
# is missing first (scripts/install-deps).
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# How long `make fuzz` runs; `make test` runs it for a minute.
FUZZ_SECONDS ?= 600

# `make test` (and so CI) treats warnings as errors; a plain build does not.
# Each build says which it asks for, so that a build folder configured by
# `make test` does not keep warnings as errors for the next plain build.
TEST_FLAGS := -DVANTREL_WERROR=ON
BUILD_FLAGS := -DVANTREL_WERROR=OFF

.PHONY: all deps configure build check test test-build test-sanitize test-tsan fuzz run bench clean format \
  format-check

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(BUILD_FLAGS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The quick loop: build, then the Linux tests only (no Wine, no sanitizers,
# no fuzzing).
check: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything CI runs: the formatting, the Linux tests with warnings as errors,
# the Windows tests under Wine, the sanitizer build and a minute of fuzzing.
test: format-check test-build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=60

test-build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TEST_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The C++ sources the project formats with .clang-format (Google base).
FORMAT_FILES = $(shell git ls-files '*.cc' '*.h' 2>/dev/null)

format: deps
	@clang-format -i $(FORMAT_FILES)

# Fails, naming the files, when clang-format would change any.
format-check: deps
	@out=$$(clang-format --dry-run $(FORMAT_FILES) 2>&1); \
	if [ -n "$$out" ]; then \
	  echo "$$out" | grep ': warning:' | cut -d: -f1 | sort -u | sed 's/^/needs formatting (make format): /'; \
	  exit 1; \
	fi

# The engine, dialog-logic and command-line tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks included), in a build folder of their own.
test-sanitize: deps
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_QT=OFF \
	  $(TEST_FLAGS) >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The engine, series, hunt, file-fault and fuzz-regression tests under ThreadSanitizer, in
# a build folder of their own: the reading pipeline's workers, the report's
# writer and everything they share. Each program runs in shards, side by side.
TSAN_TESTS = engine_tests fault_tests fuzz_regression_tests series_tests series_fuzz_regression_tests
# vantrel-hunt's engine (its scans on the pipeline's threads) and its fuzz replay.
TSAN_TESTS += hunt_tests hunt_fuzz_regression_tests
test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TSAN=ON -DVANTREL_BUILD_QT=OFF \
	  -DVANTREL_BUILD_BENCH=OFF $(TEST_FLAGS) >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@rm -f build-tsan/*.shard.log; pids=""; \
	for t in $(TSAN_TESTS); do for i in $$(seq 0 $$(($(JOBS) - 1))); do \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 GTEST_TOTAL_SHARDS=$(JOBS) \
	    GTEST_SHARD_INDEX=$$i build-tsan/bin/$$t --gtest_brief=1 >build-tsan/$$t.$$i.shard.log 2>&1 & \
	  pids="$$pids $$!"; done; done; \
	failed=0; for p in $$pids; do wait $$p || failed=1; done; \
	if [ $$failed -ne 0 ]; then grep -l -E 'FAILED|ThreadSanitizer' build-tsan/*.shard.log | xargs cat; exit 1; fi; \
	echo "ThreadSanitizer: $(TSAN_TESTS) passed"

# The fast engine against the scalar one and the reference model. New inputs
# gather in build-fuzz/corpus; a failing input is saved as build-fuzz/crash-*:
# copy it into tests/fuzz/regressions so that the ordinary tests replay it.
# The timed exploration runs without AddressSanitizer (with it, a case costs
# about twenty times as much) and on inputs of at most 1 KiB (a few of them
# expand to large files); then every input, old and found, is run once more
# through a build with it (build-fuzz-asan).
# The series fuzzer (vantrel-track) runs next, as long and on inputs as small:
# its inputs gather in build-fuzz/series-corpus, a failing one is
# build-fuzz/series-crash-*, and tests/fuzz/series_regressions is where it goes.
HUNT_FUZZ_TMP = $(if $(wildcard /dev/shm/.),TMPDIR=/dev/shm)

fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTREL_FUZZ=ON -DVANTREL_FUZZ_ASAN=OFF $(TEST_FLAGS) >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@cmake -S . -B build-fuzz-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTREL_FUZZ=ON -DVANTREL_FUZZ_ASAN=ON $(TEST_FLAGS) >/dev/null
	@cmake --build build-fuzz-asan -j $(JOBS)
	@mkdir -p build-fuzz/corpus
	@echo "fuzzing for $(FUZZ_SECONDS) s"
	@build-fuzz/bin/compare_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -max_len=1024 -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus tests/fuzz/regressions \
	  2>build-fuzz/fuzz.log || { tail -n 40 build-fuzz/fuzz.log; exit 1; }
	@grep -E '^stat::(number_of_executed_units|peak_rss_mb)' build-fuzz/fuzz.log || true
	@mkdir -p build-fuzz/series-corpus
	@echo "fuzzing the series run for $(FUZZ_SECONDS) s"
	@build-fuzz/bin/series_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -max_len=1024 -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/series- build-fuzz/series-corpus tests/fuzz/series_corpus \
	  tests/fuzz/series_regressions 2>build-fuzz/series-fuzz.log || { tail -n 40 build-fuzz/series-fuzz.log; exit 1; }
	@grep -E '^stat::(number_of_executed_units|peak_rss_mb)' build-fuzz/series-fuzz.log || true
	@echo "replaying the corpus under AddressSanitizer"
	@build-fuzz-asan/bin/compare_fuzzer -runs=0 -timeout=60 -artifact_prefix=build-fuzz/ \
	  build-fuzz/corpus tests/fuzz/corpus tests/fuzz/regressions \
	  2>build-fuzz/fuzz-asan.log || { tail -n 40 build-fuzz/fuzz-asan.log; exit 1; }
	@build-fuzz-asan/bin/series_fuzzer -runs=0 -timeout=60 -artifact_prefix=build-fuzz/series- \
	  build-fuzz/series-corpus tests/fuzz/series_corpus tests/fuzz/series_regressions \
	  2>build-fuzz/series-fuzz-asan.log || { tail -n 40 build-fuzz/series-fuzz-asan.log; exit 1; }
	@# vantrel-hunt: the fast hunt against the plain one, then its corpus under AddressSanitizer.
	@# Each case writes two hunt folders: in memory (/dev/shm) where there is one, so that the
	@# minute goes to cases rather than to the disk.
	@mkdir -p build-fuzz/hunt-corpus
	@echo "fuzzing the hunt for $(FUZZ_SECONDS) s"
	@$(HUNT_FUZZ_TMP) build-fuzz/bin/hunt_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -max_len=1024 -print_final_stats=1 \
	  -artifact_prefix=build-fuzz/hunt- build-fuzz/hunt-corpus tests/fuzz/hunt_corpus \
	  tests/fuzz/hunt_regressions 2>build-fuzz/hunt-fuzz.log || { tail -n 40 build-fuzz/hunt-fuzz.log; exit 1; }
	@grep -E '^stat::(number_of_executed_units|peak_rss_mb)' build-fuzz/hunt-fuzz.log || true
	@$(HUNT_FUZZ_TMP) build-fuzz-asan/bin/hunt_fuzzer -runs=0 -timeout=60 -artifact_prefix=build-fuzz/hunt- \
	  build-fuzz/hunt-corpus tests/fuzz/hunt_corpus tests/fuzz/hunt_regressions \
	  2>build-fuzz/hunt-fuzz-asan.log || { tail -n 40 build-fuzz/hunt-fuzz-asan.log; exit 1; }

run: build
	@$(BUILD)/bin/vantrel

# The Debian packages, $(BUILD)/vantrel-tools_<version>_<arch>.deb (the
# command lines) and $(BUILD)/vantrel_<version>_<arch>.deb (the dialogs), with
# $(BUILD)/SHA256SUMS beside them (CPack; the packages' own test is part of
# make test).
.PHONY: package
package: build
	@cd $(BUILD) && cpack -G DEB

# Times the engine against cat, cmp -l and dd (bench/run says how; a quick
# run: make bench BENCH_QUICK=1).
bench: build
	@BUILD=$(BUILD) bench/run

clean:
	rm -rf $(BUILD) build-sanitize build-tsan build-fuzz build-fuzz-asan

# The native 32-bit Windows program, cross-built with MinGW-w64
# (cmake/i686-w64-mingw32.cmake): build-win32/bin/vantrel.exe and
# vantrel-compare.exe. Its tests run under Wine, with a prefix in the build
# folder (scripts/wine-run); `make test` runs them too.
WIN_BUILD ?= build-win32
WIN_CMAKE_FLAGS ?=

.PHONY: windows test-windows clean-windows

windows: deps
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(BUILD_FLAGS) $(WIN_CMAKE_FLAGS) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

test-windows: WIN_CMAKE_FLAGS += $(TEST_FLAGS)
test-windows: windows
	@ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

# The Windows zip, $(WIN_BUILD)/vantrel-<version>-win32.zip: the programs,
# README.txt and LICENSE.txt in one folder; $(WIN_BUILD)/SHA256SUMS beside it.
.PHONY: windows-dist
windows-dist: windows
	@cd $(WIN_BUILD) && cpack -G ZIP

test: test-windows

clean: clean-windows

clean-windows:
	rm -rf $(WIN_BUILD)

