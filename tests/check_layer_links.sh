#!/bin/sh
# check_layer_links.sh LIBRARY BELOW...: fails when LIBRARY (the static
# library of one kit folder) needs a symbol of the kit or of the platform
# layer that neither it nor the libraries BELOW define: such a folder could
# not be linked without one above it.
lib=$1
shift
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
# Mangled names of the kit's namespaces: N6dorvex..., N8platform...
nm -g -u "$lib" | awk '{print $NF}' | grep -E '(6dorvex|8platform)' | sort -u >"$work/needed"
for archive in "$lib" "$@"; do
    nm -g --defined-only "$archive" | awk 'NF == 3 {print $3}'
done | sort -u >"$work/defined"
comm -23 "$work/needed" "$work/defined" >"$work/missing"
if [ -s "$work/missing" ]; then
    echo "$(basename "$lib") needs symbols from above it:"
    c++filt <"$work/missing"
    exit 1
fi
exit 0
