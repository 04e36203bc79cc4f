#!/bin/sh
# Runs every fuzz target of a fuzz build on its corpus for MINUTES minutes
# each (fractions allowed), JOBS targets at a time, and prints each one's
# executions, executions per second, new inputs and findings.
#   scripts/fuzz-run.sh [build-fuzz] [MINUTES] [JOBS]
# New inputs go to <build>/fuzz-corpus/<target> (the seeds in
# fuzz/corpus/<target> are only read); crashes, leaks and time-outs go to
# <build>/fuzz-findings/<target>/.
set -e
build=${1:-build-fuzz}
minutes=${2:-1}
jobs=${3:-4}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
list="$build/fuzz/targets.txt"
[ -f "$list" ] || { echo "no $list: run make fuzz first" >&2; exit 2; }
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print (s < 1 ? 1 : s) }')
logs="$build/fuzz-logs"
mkdir -p "$logs"

run_one() {
    target=$1
    mkdir -p "$build/fuzz-corpus/$target" "$build/fuzz-findings/$target"
    "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-findings/$target/" \
        "$build/fuzz-corpus/$target" "fuzz/corpus/$target" >"$logs/$target.log" 2>&1 || true
}

echo "Fuzzing $(wc -l <"$list") targets for $minutes minute(s) each, $jobs at a time..."
running=0
for target in $(cat "$list"); do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

status=0
printf '%-20s %12s %10s %8s %9s\n' target executions exec/s new findings
for target in $(cat "$list"); do
    log="$logs/$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    new=$(sed -n 's/^stat::new_units_added: *//p' "$log")
    findings=$(find "$build/fuzz-findings/$target" -type f | wc -l)
    printf '%-20s %12s %10s %8s %9s\n' "$target" "${runs:-?}" "${rate:-?}" "${new:-?}" "$findings"
    if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then
        status=1
    fi
done
echo "Logs in $logs/; findings in $build/fuzz-findings/."
exit $status
