#!/bin/sh
# guide_block.sh GUIDE LANGUAGE: the first fenced block of that language
# (```cpp, ```cmake) in the guide, as a door author would copy it.
awk -v fence="\`\`\`$2" '
    !inside && $0 == fence { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }' "$1"
