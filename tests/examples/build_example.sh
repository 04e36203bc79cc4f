#!/bin/sh
# build_example.sh CMAKE BUILD_DIR SOURCE_DIR CXX: installs the kit's dev
# component from BUILD_DIR into a scratch prefix and builds each example
# door against it as a door author would (hello-door also with pkg-config
# alone), with the warnings a careful author turns on; and compiles each
# public platform header alone.
set -e
cmake=$1 build=$2 source=$3 cxx=$4
prefix=$build/example-prefix
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" --component dev >/dev/null
strict="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror"
for example in hello-door voting-booth wall-door; do
    out=$build/example-$example
    rm -rf "$out"
    "$cmake" -S "$source/examples/$example" -B "$out" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$strict" >/dev/null
    "$cmake" --build "$out"
done
# shellcheck disable=SC2046,SC2086
"$cxx" $strict -o "$build/example-hello-door/hello-door-pc" "$source/examples/hello-door/hello_door.cpp" \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs dorvex)
# The public platform headers, each alone, by their rooms' paths and by the
# names they had before the platform had rooms.
for header in line/interrupts.h screen/pc_colours.h line/uart_registers.h interrupts.h pc_colours.h uart_registers.h; do
    echo "#include <dorvex/platform/$header>" |
        "$cxx" $strict -std=c++20 -fsyntax-only -I"$prefix/include" -x c++ -
done
