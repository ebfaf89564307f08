#!/usr/bin/env bash
# Runs one libFuzzer entry point: first every kept crash input of
# tests/fuzz/regressions/NAME/ once, then SECONDS of fuzzing from the seeds
# of tests/fuzz/corpus/NAME/ (copied, so the seeds stay as they are; what
# the run adds is kept in WORK/corpus for the next run).
#
#   run.sh FUZZER SECONDS WORK
#
# A crash or running out of memory fails the run; its input is left in WORK
# as crash-* or oom-*, to be moved to tests/fuzz/regressions/NAME/ with the
# fix.
set -euo pipefail
fuzzer=$1 seconds=$2 work=$3
name=$(basename "$fuzzer" _fuzz)
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=detect_leaks=0:${ASAN_OPTIONS:-}
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}

mkdir -p "$work/corpus"
if [ -d "$here/corpus/$name" ]; then
    cp -n "$here/corpus/$name"/* "$work/corpus/"
fi
if [ -d "$here/regressions/$name" ] && [ -n "$(ls -A "$here/regressions/$name")" ]; then
    "$fuzzer" "$here/regressions/$name"/*
fi
# Fork mode: the linker's arena never frees, so a worker grows and is
# restarted. Memory is bounded by what a link writes, not by the sizes an
# input declares (bss, zero tails): a process above 2 GB is a failure
# (oom-*), as are crashes and sanitizer reports (crash-*); timeouts are
# not counted. (A few kilobytes can still ask for a file of a gigabyte,
# by alignments of 2^28 between contents, and take its memory.)
rm -f "$work"/crash-* "$work"/oom-*
# Every file read stays mapped until exit, two mappings each: a process
# that reads a list file per input (flist) stops well below the kernel's
# limit of mappings per process (65530), in one process without forks.
mode=(-fork=1)
[ "$name" = flist ] && mode=(-runs=20000)
"$fuzzer" "${mode[@]}" -ignore_ooms=0 -ignore_timeouts=1 -max_total_time="$seconds" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" || true
found=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'oom-*' \) | sort)
if [ -n "$found" ]; then
    echo "crash and out-of-memory inputs left in $work:" $found >&2
    exit 1
fi
