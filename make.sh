#!/bin/sh
# The project's commands on any Debian machine, even one without make:
#   ./make.sh run    build the door and start it in local mode on the sample board
#   ./make.sh test   build with the sanitizers and run every test
# (also test-cluster, bench, fuzz, fuzz-run MINUTES=N, tidy, package, clean). The build packages the machine lacks are
# installed first, then make does the rest.
set -e
cd "$(dirname "$0")"
case "${1:-}" in
    bench) scripts/install-deps.sh bench browser ;;
    fuzz | tidy | package) scripts/install-deps.sh "$1" ;;
    fuzz-run) scripts/install-deps.sh fuzz ;;
    test) scripts/install-deps.sh package browser $(scripts/cluster-harness.sh machine-able >/dev/null && echo cluster) ;;
    test-cluster) scripts/install-deps.sh cluster ;;
    *) scripts/install-deps.sh ;;
esac
exec make "$@"
