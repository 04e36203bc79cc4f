#!/bin/sh
# One caller's visit to the sample board, with the caller's connection on
# standard input and output (inetd, a systemd socket with Accept=yes,
# systemd-socket-activate --inetd). kaystash-node gives the connection the
# first free one of the sample's three nodes and writes its PCBOARD.SYS
# from that node's VISIT.SYS (NODE2's MARY SMITH, NODE3's BOB JONES), else
# the board's (JOHN DOE, on NODE1), logged on now, so each caller has the
# whole hour; the bank and USERS carry over from visit to visit.
#
#   systemd-socket-activate --inetd -a -l 127.0.0.1:2323 scripts/sample-visit.sh
#   telnet 127.0.0.1 2323
#
# The door is the one named as the first argument, else build/door/kaystash
# (./make.sh build) in a source tree, else kaystash on PATH; kaystash-node is
# the one beside it. The board is a copy of the sample (sample/ of the source
# tree, or the folder this script is in when it is installed with the
# sample) in KAYSTASH_SCRATCH, else build/sample-visit-board in a source
# tree or /var/tmp/kaystash-sample-USER. COMDEV is telnet:- unless set (COMDEV=- for a
# raw socket, as websockify gives); CALLER_CHARSET=utf-8 serves a UTF-8
# terminal (both passed with -E to systemd-socket-activate).
set -e
here=$(cd "$(dirname "$0")" && pwd)
if [ -f "$here/KAYSTASH.CNF" ]; then
    sample=$here
    default_scratch=${TMPDIR:-/var/tmp}/kaystash-sample-$(id -un)
    default_door=$(command -v kaystash || echo /usr/bin/kaystash)
else
    sample=$here/../sample
    default_scratch=$here/../build/sample-visit-board
    default_door=$here/../build/door/kaystash
fi
door=${1:-$default_door}
scratch=${KAYSTASH_SCRATCH:-$default_scratch}
launcher=$(dirname "$door")/kaystash-node
if [ ! -x "$door" ] || [ ! -x "$launcher" ]; then
    echo "sample-visit.sh: no door and node launcher at $door (run ./make.sh build first)" >&2
    exit 1
fi
# A scratch board from an older sample gets the files it lacks; nothing
# already there is replaced.
mkdir -p "$scratch"
cp -R -n "$sample/." "$scratch/"
cd "$scratch"
export DOSDRIVE_C="$scratch" COMDEV="${COMDEV:-telnet:-}"
exec "$launcher" --door "$door" KAYSTASH.CNF 'C:\PCB\NODE1' 'C:\PCB\NODE2' 'C:\PCB\NODE3'
