#!/bin/sh
# The man pages render with no warning from man or from groff -ww.
set -u
status=0
for page in "$@"; do
    said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    said="$said$(groff -ww -man -Tutf8 -z "$page" 2>&1)"
    if [ -n "$said" ]; then
        echo "$page: $said"
        status=1
    fi
done
exit $status
