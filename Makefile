# The two commands a new user needs: `make run` starts the door in local mode
# on a scratch copy of the sample board; `make test` builds everything with
# the sanitizers and runs every test. Both install missing build packages.

BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test bench fuzz fuzz-run tidy package clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-local.sh $(BUILD)/door/kaystash

test:
	@scripts/install-deps.sh package
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

bench:
	@scripts/install-deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks.sh build-bench

fuzz:
	@scripts/install-deps.sh fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@echo 'Run every target: make fuzz-run MINUTES=5; or one: build-fuzz/fuzz/fuzz_macros -max_total_time=300 fuzz/corpus/fuzz_macros'

# Every fuzz target on its corpus for MINUTES minutes each; prints each
# target's executions, executions per second and findings.
MINUTES ?= 1
FUZZ_JOBS ?= 4
fuzz-run: fuzz
	scripts/fuzz-run.sh build-fuzz $(MINUTES) $(FUZZ_JOBS)

tidy:
	@scripts/install-deps.sh tidy
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON
	scripts/run-clang-tidy.sh $(TEST_BUILD)

# Debian packages in build-package/: kaystash (the door, kaystash-bank,
# manual pages, the sample board) and libdorvex-dev (the kit).
package:
	@scripts/install-deps.sh package
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_DEBIAN_FLAGS=ON -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB
	@ls build-package/*.deb

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench build-fuzz build-package
