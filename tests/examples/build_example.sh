#!/bin/sh
# build_example.sh CMAKE BUILD_DIR SOURCE_DIR CXX: installs the kit's dev
# component from BUILD_DIR into a scratch prefix and builds
# examples/hello-door against it as a door author would, once with
# find_package(Dorvex) and once with pkg-config alone, and
# examples/wall-door with find_package(Dorvex).
set -e
cmake=$1 build=$2 source=$3 cxx=$4
prefix=$build/example-prefix
out=$build/example-hello-door
wall=$build/example-wall-door
rm -rf "$prefix" "$out" "$wall"
"$cmake" --install "$build" --prefix "$prefix" --component dev >/dev/null
"$cmake" -S "$source/examples/hello-door" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$out"
# shellcheck disable=SC2046
"$cxx" -o "$out/hello-door-pc" "$source/examples/hello-door/hello_door.cpp" \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs dorvex)
"$cmake" -S "$source/examples/wall-door" -B "$wall" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$wall"
