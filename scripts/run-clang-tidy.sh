#!/bin/sh
# Runs clang-tidy with the project's checks over every source of the build
# given (it needs the build's compile_commands.json).
set -e
build=${1:-build-test}
top=$(cd "$(dirname "$0")/.." && pwd)
runner=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
exec "$runner" -quiet -extra-arg=-Wno-unknown-warning-option -p "$build" -j "$(nproc 2>/dev/null || echo 2)" "$top/(door|kit|platform|tests|bench|fuzz)/.*\.cpp$"
