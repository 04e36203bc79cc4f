#!/bin/sh
# The sample board for callers in a web browser, on a loopback port:
#
#   scripts/sample-web.sh [PORT [DOOR]]      then open http://127.0.0.1:PORT/
#
# websockify serves the page (the build's web/ folder beside the door, or
# KAYSTASH_WEB) and carries each page's WebSocket to a socket of its own,
# where systemd-socket-activate starts one visit per connection with
# scripts/sample-visit.sh: kaystash-node gives it the first free one of the
# sample's three nodes and a fresh PCBOARD.SYS there, the bank and USERS
# carried over in build/sample-visit-board (or KAYSTASH_SCRATCH), the line
# without telnet and in UTF-8. A page that finds all three nodes taken is
# told so by the launcher and let go. PORT is 8023 unless given; DOOR is
# build/door/kaystash. Ctrl-C (or SIGTERM) stops the bridge and ends the
# visits on it as a hang-up would.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)

port=${1:-8023}
door=${2:-$top/build/door/kaystash}
web=${KAYSTASH_WEB:-$(dirname "$door")/../web}
scratch=${KAYSTASH_SCRATCH:-$top/build/sample-visit-board}
case "$scratch" in
    /*) ;;
    *) scratch=$PWD/$scratch ;;
esac
case "$port" in
    '' | *[!0-9]*)
        echo "sample-web.sh: the port must be a number, not \"$port\"" >&2
        exit 2
        ;;
esac
for tool in websockify systemd-socket-activate setsid; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "sample-web.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done
if [ ! -x "$door" ] || [ ! -x "$(dirname "$door")/kaystash-node" ]; then
    echo "sample-web.sh: no door and node launcher at $door (run ./make.sh build first)" >&2
    exit 1
fi
if [ ! -f "$web/index.html" ] || [ ! -f "$web/xterm.js" ]; then
    echo "sample-web.sh: no web page in $web (run ./make.sh build first)" >&2
    exit 1
fi

run=$(mktemp -d "${TMPDIR:-/tmp}/sample-web.XXXXXX")
door_group="" web_group=""
stop() {
    # Each half runs in a process group of its own, with its visits.
    for group in $web_group $door_group; do
        kill -TERM "-$group" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$run"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' HUP TERM

# start NAME COMMAND...: runs the command in a session of its own with its
# standard error through the FIFO NAME, waits for its first line (the
# listening address, or why it could not listen), and passes the rest on.
start() {
    name=$1
    shift
    mkfifo "$run/$name"
    setsid "$@" 2>"$run/$name" &
    eval "${name}_group=\$!"
    exec 3<"$run/$name"
    IFS= read -r first <&3 || first=""
    case "$first" in
        "Listening on "*) ;;
        *)
            echo "sample-web.sh: $1 did not start: $first" >&2
            cat <&3 >&2
            exit 1
            ;;
    esac
    cat <&3 >&2 &
    exec 3<&-
}

start door systemd-socket-activate --inetd --accept --listen="$run/door.sock" \
    -E COMDEV=- -E CALLER_CHARSET=utf-8 -E KAYSTASH_SCRATCH="$scratch" \
    /bin/sh "$top/scripts/sample-visit.sh" "$door"
start web systemd-socket-activate --inetd --listen="127.0.0.1:$port" \
    websockify --inetd --web="$web" --unix-target="$run/door.sock"
echo "The sample board on the web: http://127.0.0.1:$port/ (Ctrl-C stops it)"
wait
