#!/bin/sh
# Installs the Debian packages the build and the tests need and this machine
# lacks. Nothing is fetched when everything is already there. Extra words
# add the packages of other targets: bench, fuzz, tidy, package (the Debian
# packages' build and check, which the test run also makes), cluster
# (GlusterFS's client and brick server, run as plain processes by
# scripts/cluster-harness.sh, and the network namespaces' tools).
set -e
packages="g++ make cmake pkg-config libgtest-dev libgmock-dev libncurses-dev libvterm-dev zlib1g-dev libtelnet-dev inetutils-telnet"
for extra in "$@"; do
    case "$extra" in
        bench) packages="$packages libbenchmark-dev eatmydata" ;;
        fuzz) packages="$packages clang libclang-rt-dev" ;;
        tidy) packages="$packages clang-tidy" ;;
        package) packages="$packages dpkg-dev lintian fakeroot" ;;
        cluster) packages="$packages glusterfs-client iproute2 procps" ;;
    esac
done
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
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
