#!/bin/sh
# cluster-test.sh short|full|bench PROGRAM [ARGS...]: brings a GlusterFS
# cluster up in a temporary folder (scripts/cluster-harness.sh: one server,
# three client machines), runs the cluster tests on it and takes it down
# again, whatever became of them. short is the version `make test` runs;
# full is `make test-cluster` (more rounds of every campaign); bench runs a
# benchmark (make bench-cluster). ARGS go to the program
# (--gtest_filter=...). Skipped (exit 77) with the reason when this machine
# cannot run it.
set -u
mode=${1:-}
binary=${2:-}
case "$mode" in
short) limit=240 ;;
full) limit=2400 ;;
bench) limit=900 ;;
*)
    echo "usage: cluster-test.sh short|full|bench PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
shift 2
here=$(cd "$(dirname "$0")" && pwd)
harness=$here/cluster-harness.sh
if ! reason=$("$harness" able); then
    echo "skipped: $reason"
    exit 77
fi
if [ ! -x "$binary" ]; then
    echo "cluster-test: no test binary $binary" >&2
    exit 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/kaystash-cluster.XXXXXX") || exit 1
# Taken down on every way out; a runner killed outright is swept away by
# the next run's `up`.
trap '"$harness" down "$dir"' EXIT
trap 'exit 130' INT TERM HUP
started=$(date +%s)
"$harness" up "$dir" 3 $$ || exit 1
echo "cluster up in $(($(date +%s) - started)) s: $dir"
KAYSTASH_CLUSTER=$dir KAYSTASH_CLUSTER_HARNESS=$harness KAYSTASH_CLUSTER_MODE=$mode \
    timeout -k 10 "$limit" "$binary" "$@"
status=$?
[ $status -eq 124 ] && echo "cluster-test: the tests ran past $limit s and were stopped" >&2
trap - EXIT
"$harness" down "$dir" || status=1
exit $status
