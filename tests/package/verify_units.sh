#!/bin/sh
# verify_units.sh SOURCE_DIR KAYSTASH_NODE WEB_DIR: systemd-analyze verify
# on the socket and service units for telnet callers and for callers in a
# web browser, the services naming this build's kaystash-node and web page
# (the package's name /usr/bin and /usr/share/kaystash/web, which the
# package test verifies installed, manual pages and all). Skipped (77)
# where systemd is absent.
set -e
source=$1 node=$2 web=$3
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "skipped: systemd-analyze is absent"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
units="kaystash.socket kaystash@.service kaystash-web.socket kaystash-web.service \
kaystash-web-door.socket kaystash-web-door@.service"
for unit in $units; do
    if [ -f "$source/contrib/$unit.in" ]; then
        sed -e "s|@KAYSTASH_BINDIR@|$(dirname "$node")|" -e "s|@KAYSTASH_WEBDIR@|$web|" \
            "$source/contrib/$unit.in" >"$work/$unit"
    else
        cp "$source/contrib/$unit" "$work/"
    fi
done
cd "$work"
# shellcheck disable=SC2086
if ! systemd-analyze verify --man=no $units >verify.log 2>&1 || [ -s verify.log ]; then
    cat verify.log >&2
    echo "systemd-analyze verify finds fault with the units" >&2
    exit 1
fi
echo "the units verify clean: $units"
