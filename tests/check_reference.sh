#!/bin/sh
# check_reference.sh WARNINGS_LOG: fails when the reference generator
# warned of anything but an undocumented type or variable: every public
# function has its sentence, and every comment reads cleanly as Doxygen's.
log=$1
[ -f "$log" ] || { echo "no reference warnings log: $log (is the reference built?)"; exit 1; }
problems=$(grep 'warning:' "$log" | grep -v 'is not documented\.$' ; grep 'warning:' "$log" | grep '(function)' | sort -u)
if [ -n "$problems" ]; then
    echo "The reference generator found functions without a sentence, or comments it could not read:"
    echo "$problems"
    exit 1
fi
exit 0
