#!/bin/sh
# walkthrough.sh WORK TEST_EXAMPLE: a door author's first steps with the
# installed libdorvex-dev alone: a fresh folder, the CMakeLists.txt and the
# first example copied out of the installed guide's text, built with a
# careful author's warnings, then run (TEST_EXAMPLE's hello checks) at the
# console and for a caller on a pty, on the package's example board.
set -e
work=$1 test_example=$2
here=$(cd "$(dirname "$0")" && pwd)
docs=/usr/share/doc/libdorvex-dev
rm -rf "$work"
mkdir -p "$work"
"$here/../examples/guide_block.sh" "$docs/WRITING-A-DOOR.md" cmake >"$work/CMakeLists.txt"
"$here/../examples/guide_block.sh" "$docs/WRITING-A-DOOR.md" cpp >"$work/hello_door.cpp"
for file in CMakeLists.txt hello_door.cpp; do
    [ -s "$work/$file" ] || { echo "the installed guide gives no $file" >&2; exit 1; }
done
cmake -S "$work" -B "$work/build" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror" >/dev/null
cmake --build "$work/build" >/dev/null
HELLO_DOOR=$work/build/hello-door HELLO_BOARD=$docs/examples/board "$test_example" --gtest_filter='ExampleDoor.Hello*'
echo "the guide's first door built and ran from the installed package"
