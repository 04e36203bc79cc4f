#!/bin/sh
# Runs every benchmark of a benchmark build and prints the figures.
set -e
build=${1:-build-bench}
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
done
