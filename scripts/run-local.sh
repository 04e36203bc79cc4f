#!/bin/sh
# Starts the door in local mode on a scratch copy of the sample board.
set -e
door=${1:-build/door/kaystash}
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=${KAYSTASH_SCRATCH:-$top/build/scratch-board}
if [ ! -d "$scratch" ]; then
    mkdir -p "$scratch"
    cp -R "$top/sample/." "$scratch/"
fi
cd "$scratch"
export DOSDRIVE_C="$scratch"
exec "$top/$door" KAYSTASH.CNF 'C:\PCB' LOCAL
