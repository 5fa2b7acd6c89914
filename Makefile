# The two commands of a fresh machine:
#   make demo   installs what is missing, builds the player, and runs it on the demo world
#   make test   installs what is missing, builds, and runs every test: the normal build,
#               then the whole suite under the address and undefined-behaviour sanitizers,
#               then the threaded programs under the thread sanitizer. It ends with one line
#               per run and leaves each run's JUnit file in its build folder
#               (build/<preset>/test-results.xml). Any failure or report fails it.
#   make bench  builds and runs every benchmark program (each times its peer in the same run),
#               then prints one table of every ratio with its goal (scripts/bench-table).
#   make scale  builds the player and plays the demo at 20,000, 200,000 and 1,000,000 objects
#               of one density and a dense 200,000 (scripts/scale): frames per second, the
#               frame cost, peak memory and memory per object, in one table.
#   make fuzz   builds the libFuzzer targets and runs each for FUZZ_SECONDS (default 60),
#               FUZZ_JOBS at once, on temporary copies of their seed corpora.
SHELL  := /bin/bash
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

# Programs whose tests run threads: the controller, the download worker and requests, the
# asynchronous file reader, the socket client, and the fault drills that kill servers mid-transfer.
THREADED_TESTS := test_shell test_engine test_bootstrap test_net test_socket test_faults
# The leak checker does not follow the dynamic thread-local blocks of libraries loaded at
# run time: with the GL driver's it now and then reads a bogus range, and dies at exit.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:intercept_tls_get_addr=0 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: deps configure build demo test unit-test bench scale asan tsan fuzz clean format tidy

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target truckcore
	./scripts/run-demo $(BUILD)

# One ctest run, writing its JUnit file and the log that `make test` sums up into the build
# folder. $(1): the build folder; $(2): the environment; $(3): more ctest arguments.
define ctest_run
	set -o pipefail; $(2) ctest --test-dir $(1) --output-on-failure -j $(JOBS) \
	  --output-junit $(CURDIR)/$(1)/test-results.xml $(3) 2>&1 | tee $(1)/ctest.log
endef

# All three runs, whichever fails, then their results.
TEST_RUNS := normal:unit-test:$(BUILD) asan:asan:build/asan tsan:tsan:build/tsan
test:
	@failed=0; \
	for run in $(TEST_RUNS); do \
	  IFS=: read -r name target dir <<< "$$run"; \
	  rm -f "$$dir/ctest.log"; \
	  $(MAKE) --no-print-directory "$$target" || failed=1; \
	done; \
	echo "make test:"; \
	for run in $(TEST_RUNS); do \
	  IFS=: read -r name target dir <<< "$$run"; \
	  line=$$(grep -hE "tests passed|tests failed" "$$dir/ctest.log" 2>/dev/null | tail -1); \
	  echo "  $$name: $${line:-no result: the build or the configuration failed}; $$dir/test-results.xml"; \
	done; \
	exit $$failed

unit-test: build
	$(call ctest_run,$(BUILD),,)

bench: build
	./scripts/run-bench $(BUILD)

scale: configure
	cmake --build $(BUILD) -j $(JOBS) --target truckcore
	./scripts/scale $(BUILD)

asan: deps
	cmake --preset asan
	cmake --build build/asan -j $(JOBS)
	# The checks of the CMake package ("tools") build the core again and run in the normal run.
	$(call ctest_run,build/asan,$(SANITIZER_ENV),-LE tools)

tsan: deps
	cmake --preset tsan
	cmake --build build/tsan -j $(JOBS) --target $(THREADED_TESTS)
	# Only the threaded programs are built here; the others' entries are skipped, and so are
	# the checks of the player and the package ("tools"), which is not built.
	$(call ctest_run,build/tsan,$(SANITIZER_ENV),-E '_NOT_BUILT$$' -LE tools)

# Only the fuzz programs: the other programs are not linked with the fuzzer's runtime.
FUZZ_TARGETS := $(basename $(notdir $(wildcard fuzz/fuzz_*.cpp)))
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 4

fuzz: deps
	cmake --preset fuzz
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	./scripts/run-fuzz build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

format:
	git ls-files '*.h' '*.cpp' | xargs clang-format -i

tidy: configure
	git ls-files 'src/*.cpp' 'apps/*.cpp' | xargs clang-tidy -p $(BUILD) --quiet

clean:
	rm -rf build
