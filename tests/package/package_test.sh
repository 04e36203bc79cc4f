#!/bin/sh
# package_test.sh SOURCE_DIR BUILD_DIR TEST_EXAMPLE: builds the Debian
# packages in a Release tree of its own (BUILD_DIR/package-tree), checks
# them with lintian, installs them on this machine with dpkg -i, runs the
# installed kaystash and kaystash-bank and the example door built against
# the installed kit (TEST_EXAMPLE runs it at the console), then removes
# them. Skipped (77) unless root, with dpkg and dpkg-dev.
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
(cd "$tree" && rm -f ./*.deb && cpack -G DEB >/dev/null)
door_deb=$tree/kaystash_1.0_amd64.deb
dev_deb=$tree/libdorvex-dev_1.0_amd64.deb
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
printf 'JOHN DOE                 \144\000\000\000' >"$work/KAYSTASH.DAT"
head -c 35 /dev/zero >>"$work/KAYSTASH.DAT"
(cd "$work" && /usr/bin/kaystash-bank check) | grep -q "1 record, no problems"

# The example doors against the installed kit, with CMake and pkg-config.
cmake -S "$source/examples/hello-door" -B "$work/hello" >/dev/null
cmake --build "$work/hello" >/dev/null
# shellcheck disable=SC2046
c++ -o "$work/hello/hello-door-pc" "$source/examples/hello-door/hello_door.cpp" $(pkg-config --cflags --libs dorvex)
cmake -S "$source/examples/wall-door" -B "$work/wall" >/dev/null
cmake --build "$work/wall" >/dev/null
HELLO_DOOR=$work/hello/hello-door HELLO_BOARD=/usr/share/doc/kaystash/examples WALL_DOOR=$work/wall/wall-door \
    "$test_example"

dpkg -r kaystash libdorvex-dev >/dev/null
trap - EXIT
if [ -e /usr/bin/kaystash ] || [ -e /usr/include/dorvex ]; then
    echo "dpkg -r left files behind" >&2
    exit 1
fi
echo "packages built, lintian clean of errors, installed, run and removed"
