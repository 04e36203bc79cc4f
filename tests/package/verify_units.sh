#!/bin/sh
# verify_units.sh SOURCE_DIR KAYSTASH_NODE: systemd-analyze verify on the
# socket and service units, the service naming this build's kaystash-node
# (the package's name /usr/bin, which the package test verifies installed,
# manual pages and all). Skipped (77) where systemd is absent.
set -e
source=$1 node=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "skipped: systemd-analyze is absent"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/contrib/kaystash.socket" "$work/"
sed "s|@KAYSTASH_BINDIR@|$(dirname "$node")|" "$source/contrib/kaystash@.service.in" >"$work/kaystash@.service"
cd "$work"
if ! systemd-analyze verify --man=no kaystash.socket kaystash@.service >verify.log 2>&1 || [ -s verify.log ]; then
    cat verify.log >&2
    echo "systemd-analyze verify finds fault with the units" >&2
    exit 1
fi
echo "kaystash.socket and kaystash@.service verify clean"
