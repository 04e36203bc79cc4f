#!/bin/sh
# Fails when a file outside platform/ includes a POSIX or Linux header: the
# kit asks the platform layer for everything the host provides.
top=${1:-.}
cd "$top" || exit 2
headers='unistd|fcntl|termios|poll|signal|pthread|dirent|pwd|grp|dlfcn|spawn|syslog|sys/[a-z_]+|linux/[a-z_/]+|asm/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|pty|utmp|libgen|fnmatch|glob|wordexp|semaphore|mqueue|sched'
found=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($headers)\.h>" \
    --include='*.h' --include='*.cpp' door kit bench fuzz tests 2>/dev/null)
if [ -n "$found" ]; then
    echo "POSIX or Linux headers included outside platform/:"
    echo "$found"
    exit 1
fi
exit 0
