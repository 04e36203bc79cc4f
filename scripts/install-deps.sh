#!/bin/sh
# Installs the Debian packages the build and the tests need and this machine
# lacks, then the web page's npm packages (npm ci in contrib/web, as pinned
# by its package-lock.json). Nothing is fetched when everything is already
# there. Extra words add the packages of other targets: bench, fuzz, tidy,
# package (the Debian packages' build and check, which the test run also
# makes, and the kit's reference), browser (Chromium and the Python modules that drive it, for the
# tests of callers in a web browser), cluster (GlusterFS's client and brick
# server, run as plain processes by scripts/cluster-harness.sh, and the
# network namespaces' tools). The package extra brings systemd
# for systemd-analyze and systemd-socket-activate, which check the units and
# serve the installed sample board.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
# websockify and the font serve the web page; node and npm build it. dash
# and bash: the shells the DOS-command tests run every sysop line through.
packages="g++ make cmake pkg-config libgtest-dev libgmock-dev libncurses-dev libvterm-dev zlib1g-dev libtelnet-dev inetutils-telnet websockify fonts-dejavu-core dash bash"
if ! command -v npm >/dev/null 2>&1; then
    packages="$packages nodejs npm"
fi
for extra in "$@"; do
    case "$extra" in
        bench) packages="$packages libbenchmark-dev eatmydata" ;;
        fuzz) packages="$packages clang libclang-rt-dev" ;;
        tidy) packages="$packages clang-tidy" ;;
        package) packages="$packages dpkg-dev lintian fakeroot systemd doxygen" ;;
        browser) packages="$packages chromium python3-websocket python3-pil" ;;
        cluster) packages="$packages glusterfs-client iproute2 procps" ;;
    esac
done
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "These packages are missing and this user cannot install them:$missing" >&2
        echo "Ask an administrator to run: apt-get install$missing" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    $as_root apt-get update -q
    # shellcheck disable=SC2086
    $as_root apt-get install -y -q --no-install-recommends $missing
fi

# xterm.js for the web page, exactly as the lockfile pins it (its integrity
# checked, no package's install scripts run), again only when the lockfile
# is newer than what npm last installed.
web=$top/contrib/web
installed=$web/node_modules/.package-lock.json
if [ ! -f "$installed" ] || [ -n "$(find "$web/package-lock.json" -newer "$installed")" ]; then
    echo "Installing the web page's npm packages (npm ci in contrib/web)"
    (cd "$web" && npm ci --no-audit --no-fund --ignore-scripts)
fi
