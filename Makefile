# The two commands of a fresh machine:
#   make demo   installs what is missing, builds, and runs the player on the demo world
#   make test   installs what is missing, builds, and runs every test: the normal build,
#               then the whole suite under the address and undefined-behaviour sanitizers,
#               then the threaded programs under the thread sanitizer. Any report fails.
#   make fuzz   builds the libFuzzer targets and runs each for FUZZ_SECONDS (default 60),
#               FUZZ_JOBS at once, on temporary copies of their seed corpora.
PRESET ?= default
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc)

# Programs whose tests run threads: the controller, the download worker and requests, the
# asynchronous file reader, the socket client, and the fault drills that kill servers mid-transfer.
THREADED_TESTS := test_shell test_engine test_bootstrap test_net test_socket test_faults
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: deps configure build demo test unit-test bench asan tsan fuzz clean format tidy

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	./scripts/run-demo $(BUILD)

test: unit-test asan tsan

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: build
	./scripts/run-bench $(BUILD)

asan: deps
	cmake --preset asan
	cmake --build build/asan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build/asan --output-on-failure -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build build/tsan -j $(JOBS) --target $(THREADED_TESTS)
	# Only the threaded programs are built here; the others' entries are skipped.
	$(SANITIZER_ENV) ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -E '_NOT_BUILT$$'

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
