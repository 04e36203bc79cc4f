#!/bin/sh
# package_test.sh SOURCE_DIR BUILD_DIR TEST_EXAMPLE: builds the Debian
# packages in a Release tree of its own (BUILD_DIR/package-tree), checks
# them with lintian, installs them on this machine with dpkg -i, runs the
# installed kaystash and kaystash-bank, the example doors built against
# the installed kit (TEST_EXAMPLE runs them) and the guide's walk-through
# (walkthrough.sh), then removes them. Skipped (77) unless root, with dpkg and dpkg-dev.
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
