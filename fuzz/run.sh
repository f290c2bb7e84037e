#!/bin/sh
# Runs every fuzz target of a libFuzzer build for a bounded time, JOBS at a
# time, each from a working copy of its committed corpus.
#   fuzz/run.sh BUILD SECONDS [RUNS] [JOBS] [WORKDIR]
# Logs and what a run finds (crash-*, timeout-*, leak-*, oom-*) go to WORKDIR
# (default BUILD/fuzz-work); the exit status is 1 when anything was found.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-60}
runs=${3:--1}
jobs=${4:-1}
work=${5:-$build/fuzz-work}
mkdir -p "$work"
targets=$(cd "$here/corpus" && ls)
for t in $targets; do
    mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
    cp -n "$here/corpus/$t/"* "$work/corpus/$t/" 2>/dev/null || true
done
export build seconds runs work here
printf '%s\n' $targets | xargs -P "$jobs" -I{} sh -c '
    t={}
    dict=""
    [ -f "$here/dict/$t.dict" ] && dict="-dict=$here/dict/$t.dict"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -runs="$runs" -timeout=10 \
        -close_fd_mask=1 -print_final_stats=1 $dict \
        -artifact_prefix="$work/artifacts/$t/" "$work/corpus/$t" >"$work/$t.log" 2>&1 || true
    echo "$t: $(grep -E "^Done|stat::number_of_executed_units" "$work/$t.log" | tail -1)"'
found=$(find "$work/artifacts" -type f | wc -l)
echo "fuzz: $found finding(s) under $work/artifacts"
[ "$found" -eq 0 ]
