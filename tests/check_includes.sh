#!/bin/sh
# Fails when a file outside platform/ includes a POSIX or Linux header (the
# kit asks the platform layer for everything the host provides), when a
# file of kit/ includes a header of a folder above its own, when a file of
# one of the platform's rooms includes a header of a room above its own, or
# when the shipped code (kit/, door/, the rooms) includes the test support.
top=${1:-.}
cd "$top" || exit 2
status=0
headers='unistd|fcntl|termios|poll|signal|pthread|dirent|pwd|grp|dlfcn|spawn|syslog|sys/[a-z_]+|linux/[a-z_/]+|asm/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|pty|utmp|libgen|fnmatch|glob|wordexp|semaphore|mqueue|sched'
found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)\.h>" \
    --include='*.h' --include='*.cpp' door kit bench fuzz tests 2>/dev/null)
if [ -n "$found" ]; then
    echo "POSIX or Linux headers included outside platform/:"
    echo "$found"
    status=1
fi

# The kit's folders from the bottom up; each may include only its own
# headers and those of the folders before it.
layers='util support serial board output input files sysop lifecycle door'
upward=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"kit/[a-z_]+/' \
        --include='*.h' --include='*.cpp' kit 2>/dev/null |
    awk -v layers="$layers" '
        BEGIN {
            n = split(layers, names, " ")
            for (i = 1; i <= n; ++i) rank[names[i]] = i
        }
        {
            split($0, parts, ":")
            file = parts[1]
            split(file, path, "/")
            from = path[2]
            match($0, /"kit\/[a-z_]+\//)
            to = substr($0, RSTART + 5, RLENGTH - 6)
            if (!(from in rank)) next      # kit/dorvex.h gathers every folder
            if (!(to in rank)) { print $0 " (folder not in the layers)"; next }
            if (rank[to] > rank[from]) print $0
        }')
if [ -n "$upward" ]; then
    echo "Includes that run up the kit's layers ($layers):"
    echo "$upward"
    status=1
fi

# The platform's rooms from the bottom up, likewise. platform/platform.h
# and .cpp (the choice of pieces) stand above them all; platform/testing/
# above those, and only tests, benchmarks and fuzz targets include it.
rooms='host line dos screen'
loose=$(find platform -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
        ! -name platform.h ! -name platform.cpp 2>/dev/null)
if [ -n "$loose" ]; then
    echo "Platform files in no room ($rooms, testing):"
    echo "$loose"
    status=1
fi
wrong=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"platform/' \
        --include='*.h' --include='*.cpp' --include='*.c' platform kit door 2>/dev/null |
    awk -v rooms="$rooms" '
        BEGIN {
            n = split(rooms, names, " ")
            for (i = 1; i <= n; ++i) rank[names[i]] = i
            rank["platform.h"] = n + 1
            rank["testing"] = n + 2
        }
        {
            split($0, parts, ":")
            split(parts[1], path, "/")
            if (path[1] == "platform") {
                from = (path[3] == "") ? "platform.h" : path[2]
            } else {
                from = "platform.h"        # kit/ and door/ stand above the platform
            }
            match($0, /"platform\/[a-z0-9_.]+/)
            to = substr($0, RSTART + 10, RLENGTH - 10)
            if (!(to in rank)) { print $0 " (no such room)"; next }
            if (from == "testing") next
            if (from == "platform.h" && to == "platform.h") next
            if (rank[to] > rank[from]) print $0
        }')
if [ -n "$wrong" ]; then
    echo "Includes that run up the platform's rooms ($rooms, then platform.h, then testing):"
    echo "$wrong"
    status=1
fi
exit $status
