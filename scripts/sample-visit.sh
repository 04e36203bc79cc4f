#!/bin/sh
# One caller's visit to the sample board, with the caller's raw telnet
# connection on standard input and output (inetd, a systemd socket with
# Accept=yes, systemd-socket-activate --inetd). Every visit gets a fresh
# PCBOARD.SYS whose logon time is now, so the sample caller, JOHN DOE, has
# his whole hour; the bank and USERS carry over from visit to visit.
#
#   systemd-socket-activate --inetd -a -l 127.0.0.1:2323 scripts/sample-visit.sh
#   telnet 127.0.0.1 2323
#
# The door is build/door/kaystash (./make.sh build), or the one named as the
# first argument; the board is a copy of sample/ in build/sample-visit-board,
# or in KAYSTASH_SCRATCH. CALLER_CHARSET=utf-8 (passed with -E) serves a
# UTF-8 terminal; COMDEV=- a connection without telnet (the web bridge,
# scripts/sample-web.sh).
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
door=${1:-$top/build/door/kaystash}
scratch=${KAYSTASH_SCRATCH:-$top/build/sample-visit-board}
if [ ! -x "$door" ]; then
    echo "sample-visit.sh: no door at $door (run ./make.sh build first)" >&2
    exit 1
fi
if [ ! -d "$scratch" ]; then
    mkdir -p "$scratch"
    cp -R "$top/sample/." "$scratch/"
fi
sys="$scratch/PCB/PCBOARD.SYS"
cp "$top/sample/PCB/PCBOARD.SYS" "$sys"
# In PCBOARD.SYS the logon time is the minute of the day at offset 52, a
# little-endian word, and the same as "HH:MM" at offset 56.
set -- $(date '+%-H %-M %H:%M')
minute=$(($1 * 60 + $2))
printf "$(printf '\\%03o\\%03o' $((minute % 256)) $((minute / 256)))" |
    dd of="$sys" bs=1 seek=52 conv=notrunc status=none
printf '%s' "$3" | dd of="$sys" bs=1 seek=56 conv=notrunc status=none
cd "$scratch"
export DOSDRIVE_C="$scratch" COMDEV="${COMDEV:-telnet:-}"
exec "$door" KAYSTASH.CNF 'C:\PCB'
