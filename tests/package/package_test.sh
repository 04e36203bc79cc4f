#!/bin/sh
# package_test.sh SOURCE_DIR BUILD_DIR TEST_EXAMPLE: builds the Debian
# packages in a Release tree of its own (BUILD_DIR/package-tree), checks
# them with lintian, installs them on this machine with dpkg -i, runs the
# installed kaystash and kaystash-bank, the example doors built against
# the installed kit (TEST_EXAMPLE runs them) and the guide's walk-through
# (walkthrough.sh), checks the units and the bbs user, serves the sample
# board to telnet callers through kaystash-node and backs its bank up while
# doors hold it, then removes them. Skipped (77) unless root, with dpkg and
# dpkg-dev.
set -e
source=$1 build=$2 test_example=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing packages needs root"
    exit 77
fi
if ! command -v dpkg >/dev/null 2>&1 || ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
    echo "skipped: dpkg or dpkg-dev is absent"
    exit 77
fi
# Two runs at once (two build trees on one machine) would install and
# remove each other's packages: one waits for the other.
exec 9>"/run/lock/kaystash-package-test.lock"
if ! flock -w 900 9; then
    echo "another package test has held this machine's packages for 15 minutes" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}\n' kaystash libdorvex-dev 2>/dev/null | grep -q "install ok installed"; then
    echo "skipped: kaystash or libdorvex-dev is installed on this machine already; it is left alone"
    exit 77
fi

tree=$build/package-tree
work=$build/package-test
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DKIT_TESTS=OFF -DKIT_DEBIAN_FLAGS=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$tree" -j "${JOBS:-4}" >/dev/null
(cd "$tree" && rm -f ./*.deb && cpack -G DEB >/dev/null && cpack -G DEB --config CPackConfig-dev.cmake >/dev/null)
door_deb=$tree/kaystash_1.0_amd64.deb
dev_deb=$tree/libdorvex-dev_3.4_amd64.deb
ls "$door_deb" "$dev_deb" >/dev/null

if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is missing: scripts/install-deps.sh package installs it" >&2
    exit 1
fi
lint_status=0
lintian --fail-on error "$door_deb" "$dev_deb" >"$work/lintian.log" 2>&1 || lint_status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$lint_status" -eq 0 ] || { echo "lintian reports errors" >&2; exit 1; }

# dpkg may be busy with another installation for a moment.
install_packages() {
    tries=0
    until dpkg -i "$door_deb" "$dev_deb" >"$work/dpkg.log" 2>&1; do
        tries=$((tries + 1))
        if ! grep -q "lock" "$work/dpkg.log" || [ "$tries" -ge 30 ]; then
            cat "$work/dpkg.log" >&2
            return 1
        fi
        sleep 1
    done
}
trap 'dpkg -r kaystash libdorvex-dev >/dev/null 2>&1 || true' EXIT
install_packages

version=$(/usr/bin/kaystash --version)
[ "$version" = "Kaystash 1.0, on the Dorvex kit 3.4" ] || { echo "kaystash --version: $version" >&2; exit 1; }
/usr/bin/kaystash --help | grep -q "^  COMDEV "
for page in kaystash kaystash-bank; do
    [ -s /usr/share/man/man8/$page.8.gz ] || { echo "no manual page $page(8)" >&2; exit 1; }
done
# The web page for callers in a browser: xterm.js with its licence, and the
# font as a link into fonts-dejavu-core that resolves.
web=/usr/share/kaystash/web
for file in index.html kaystash-web.js kaystash-web.css xterm.js xterm.css xterm-LICENSE DejaVuSansMono.ttf; do
    [ -s "$web/$file" ] || { echo "no $web/$file" >&2; exit 1; }
done
[ -L "$web/DejaVuSansMono.ttf" ] || { echo "$web/DejaVuSansMono.ttf is a copy, not a link" >&2; exit 1; }
grep -q "Copyright" "$web/xterm-LICENSE"
printf 'JOHN DOE                 \144\000\000\000' >"$work/KAYSTASH.DAT"
head -c 35 /dev/zero >>"$work/KAYSTASH.DAT"
(cd "$work" && /usr/bin/kaystash-bank check) | grep -q "1 record, no problems"

# What a board without a host needs comes with the package: the units for
# telnet and web callers, which systemd finds sound (manual pages and all,
# the installed door, launcher and page named), the bbs user they name,
# the guide and the sample's script.
for file in /usr/share/doc/kaystash/SYSOP.md /usr/share/doc/kaystash/inetd.conf \
    /usr/share/doc/kaystash/examples/sample-visit.sh /usr/share/doc/kaystash/examples/VISIT.SYS; do
    [ -s "$file" ] || { echo "the package lacks $file" >&2; exit 1; }
done
getent passwd bbs >/dev/null || { echo "installing made no bbs user" >&2; exit 1; }
units=/usr/lib/systemd/system
for unit in kaystash.socket kaystash@.service kaystash-web.socket kaystash-web.service \
    kaystash-web-door.socket kaystash-web-door@.service; do
    [ -s "$units/$unit" ] || { echo "the package lacks $units/$unit" >&2; exit 1; }
done
grep -q "^ExecStart=/usr/bin/kaystash-node " "$units/kaystash-web-door@.service"
grep -q "^ExecStart=/usr/bin/websockify .*--web=/usr/share/kaystash/web " "$units/kaystash-web.service"
if command -v systemd-analyze >/dev/null 2>&1; then
    (cd "$work" && systemd-analyze verify "$units/kaystash.socket" "$units/kaystash@.service" \
        "$units/kaystash-web.socket" "$units/kaystash-web.service" \
        "$units/kaystash-web-door.socket" "$units/kaystash-web-door@.service") >"$work/verify.log" 2>&1 || true
    if [ -s "$work/verify.log" ]; then
        cat "$work/verify.log" >&2
        echo "systemd-analyze verify finds fault with the installed units" >&2
        exit 1
    fi
fi

# The sample board served by the installed sample-visit.sh and kaystash-node
# as systemd's socket would: three telnet callers at once get three
# different nodes, a fourth is told all are busy, and a backup taken while
# the three doors hold the bank is the bank as it stands.
if command -v systemd-socket-activate >/dev/null 2>&1; then
    board=$work/board
    port=$((20000 + $$ % 20000))
    KAYSTASH_SCRATCH=$board systemd-socket-activate --inetd -a -l "127.0.0.1:$port" -E KAYSTASH_SCRATCH \
        /usr/share/doc/kaystash/examples/sample-visit.sh /usr/bin/kaystash >"$work/activate.log" 2>&1 9>&- &
    activator=$!
    trap 'kill "$activator" 2>/dev/null; dpkg -r kaystash libdorvex-dev >/dev/null 2>&1 || true' EXIT
    # Waits (at most ten seconds) until the file holds the text.
    wait_for() {
        tries=0
        until grep -aq "$2" "$1" 2>/dev/null; do
            tries=$((tries + 1))
            if [ "$tries" -ge 100 ]; then
                echo "no \"$2\" in $1:" >&2
                cat -v "$1" >&2
                cat "$work/activate.log" >&2
                exit 1
            fi
            sleep 0.1
        done
    }
    wait_for "$work/activate.log" "Listening on"
    for n in 1 2 3 4; do
        mkfifo "$work/keys$n"
        telnet 127.0.0.1 "$port" <"$work/keys$n" >"$work/screen$n" 2>&1 9>&- &
        eval "exec $((n + 3))>\"\$work/keys$n\""
        if [ "$n" -le 3 ]; then
            wait_for "$work/screen$n" "Command? "
        fi
    done
    wait_for "$work/screen4" "All nodes are busy; please call again later."
    nodes=$(ps -eo args | grep '^/usr/bin/kaystash KAYSTASH.CNF' | sed 's/.*\\//' | sort | tr '\n' ' ')
    [ "$nodes" = "NODE1 NODE2 NODE3 " ] || { echo "the three doors run on: $nodes" >&2; exit 1; }

    # The first caller banks 100 K bytes and leaves (the journal has a
    # transfer in it); the other two are still in the door.
    printf 'D 100\rQ\r' >&4
    wait_for "$work/screen1" "Connection closed"
    kaystash-bank --file "$board/KAYSTASH.DAT" backup "$work/backup" >"$work/backup.log"
    cmp "$board/KAYSTASH.DAT" "$work/backup/KAYSTASH.DAT"
    cmp "$board/KAYSTASH.JNL" "$work/backup/KAYSTASH.JNL"
    kaystash-bank --file "$work/backup/KAYSTASH.DAT" show "JOHN DOE" | grep -q "^balance  100$"
    for n in 2 3; do
        printf 'Q\r' >&$((n + 3))
        wait_for "$work/screen$n" "Connection closed"
    done
    exec 4>&- 5>&- 6>&- 7>&-
    kill "$activator"
    trap 'dpkg -r kaystash libdorvex-dev >/dev/null 2>&1 || true' EXIT
fi

# The kit's package: its version is the kit's, and it carries the guide,
# the macro table, the reference and the examples with a board.
docs=/usr/share/doc/libdorvex-dev
kit_version=$(pkg-config --modversion dorvex)
dev_version=$(dpkg-query -W -f='${Version}' libdorvex-dev)
[ "$kit_version" = "$dev_version" ] || { echo "dorvex.pc says $kit_version, libdorvex-dev is $dev_version" >&2; exit 1; }
for file in WRITING-A-DOOR.md MACROS.md reference/index.html examples/hello-door/hello_door.cpp \
    examples/voting-booth/voting_booth.cpp examples/board/PCB/PCBOARD.DAT; do
    [ -s "$docs/$file" ] || { echo "libdorvex-dev lacks $docs/$file" >&2; exit 1; }
done

# The installed example doors against the installed kit, with CMake (and
# hello-door with pkg-config), each run for whole visits.
for example in hello-door voting-booth; do
    cmake -S "$docs/examples/$example" -B "$work/$example" >/dev/null
    cmake --build "$work/$example" >/dev/null
done
# shellcheck disable=SC2046
c++ -o "$work/hello-door/hello-door-pc" "$docs/examples/hello-door/hello_door.cpp" $(pkg-config --cflags --libs dorvex)
HELLO_DOOR=$work/hello-door/hello-door BOOTH_DOOR=$work/voting-booth/voting-booth HELLO_BOARD=$docs/examples/board \
    "$test_example"

# A door author's walk-through, from the installed guide's text.
"$source/tests/package/walkthrough.sh" "$work/walkthrough" "$test_example"

dpkg -r kaystash libdorvex-dev >/dev/null
trap - EXIT
if [ -e /usr/bin/kaystash ] || [ -e /usr/include/dorvex ] || [ -e /usr/share/kaystash ]; then
    echo "dpkg -r left files behind" >&2
    exit 1
fi
echo "packages built, lintian clean of errors, installed, run and removed"
