# The two commands a new user needs: `make run` starts the door in local mode
# on a scratch copy of the sample board; `make test` builds everything with
# the sanitizers and runs every test. Both install missing build packages.

BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build run test test-cluster bench bench-cluster fuzz fuzz-run tidy package clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-local.sh $(BUILD)/door/kaystash

# The short cluster test (tests/cluster) runs where the machine can run it
# (root, FUSE, network namespaces); GlusterFS is installed for it then.
test:
	@scripts/install-deps.sh package browser $$(scripts/cluster-harness.sh machine-able >/dev/null && echo cluster)
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) --output-on-failure -j $(JOBS)

# Nodes on several machines, in full: GlusterFS on this machine with three
# client machines (scripts/cluster-harness.sh), every campaign's long run.
# Root only.
test-cluster:
	@scripts/install-deps.sh cluster
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON
	cmake --build $(TEST_BUILD) -j $(JOBS) --target test_cluster
	scripts/cluster-test.sh full $(TEST_BUILD)/tests/cluster/test_cluster

bench:
	@scripts/install-deps.sh bench browser
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	scripts/run-benchmarks.sh build-bench

# The cluster's figures (bench/cluster_bench.cpp) on the cluster of
# make test-cluster. Root only.
bench-cluster:
	@scripts/install-deps.sh bench cluster
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target bench_cluster
	scripts/cluster-test.sh bench build-bench/bench/bench_cluster

# FUZZ_TRACE_CMP=OFF builds without comparison tracing, in a folder of its
# own: faster targets that see less (ASan and UBSan stay in either build).
FUZZ_TRACE_CMP ?= ON
ifeq ($(FUZZ_TRACE_CMP),OFF)
FUZZ_BUILD ?= build-fuzz-notrace
else
FUZZ_BUILD ?= build-fuzz
endif
fuzz:
	@scripts/install-deps.sh fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIT_FUZZ=ON -DKIT_FUZZ_TRACE_CMP=$(FUZZ_TRACE_CMP)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@echo 'Run every target: make fuzz-run MINUTES=5; or one: $(FUZZ_BUILD)/fuzz/fuzz_macros -max_total_time=300 fuzz/corpus/fuzz_macros'

# Every fuzz target on its corpus for MINUTES minutes each; prints each
# target's executions, executions per second and findings.
MINUTES ?= 1
FUZZ_JOBS ?= 4
fuzz-run: fuzz
	scripts/fuzz-run.sh $(FUZZ_BUILD) $(MINUTES) $(FUZZ_JOBS)

tidy:
	@scripts/install-deps.sh tidy
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKIT_SANITIZE=ON
	scripts/run-clang-tidy.sh $(TEST_BUILD)

# Debian packages in build-package/: kaystash (the door, kaystash-bank,
# manual pages, the sample board) and libdorvex-dev (the kit), each in a
# CPack run of its own so that each has its own version.
package:
	@scripts/install-deps.sh package
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_DEBIAN_FLAGS=ON -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB && cpack -G DEB --config CPackConfig-dev.cmake
	@ls build-package/*.deb

clean:
	rm -rf $(BUILD) $(TEST_BUILD) build-bench build-fuzz build-fuzz-notrace build-package
