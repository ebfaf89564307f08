#!/bin/bash
# Runs the link benchmarks against a built quarn (default: build/quarn):
# the large nork link (nork_link.py), the links with many output sections
# (sections_link.py), then the comparison with lld, GNU ld and mold on a
# generated i386 link (compare.py) at each size of --sizes (default 5000;
# an empty list skips it). --compare runs only the comparison, at the sizes
# that follow it. The peers of the comparison are installed when missing.
#   bench/run.sh [QUARN] [--scale F] [--runs N] [--keep DIR] [--sizes "N..."]
#   bench/run.sh [QUARN] --compare N... [--runs N] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quarn=$here/../build/quarn
if [ $# -gt 0 ] && [[ $1 != --* ]]; then
    quarn=$1
    shift
fi
old=()
cmp=()
sizes=5000
only_compare=0
while [ $# -gt 0 ]; do
    case $1 in
        --compare)
            only_compare=1
            sizes=
            shift
            while [ $# -gt 0 ] && [[ $1 != --* ]]; do
                sizes+=" $1"
                shift
            done ;;
        --sizes) sizes=$2; shift 2 ;;
        --runs) old+=(--runs "$2"); cmp+=(--runs "$2"); shift 2 ;;
        --keep) old+=(--keep "$2"); cmp+=(--keep "$2/compare"); shift 2 ;;
        --scale) old+=(--scale "$2"); shift 2 ;;
        *) sed -n '2,10s/^# \?//p' "$0" >&2; exit 2 ;;
    esac
done

if [ $only_compare -eq 0 ]; then
    python3 -u "$here/nork_link.py" "$quarn" "${old[@]}"
    python3 -u "$here/sections_link.py" "$quarn" "${old[@]}"
fi
read -r -a size_list <<< "$sizes"
if [ ${#size_list[@]} -gt 0 ]; then
    bash "$here/../tests/install_deps.sh" "$here/peers.txt" --no-install-recommends ||
        echo "bench: could not install the missing peers; the comparison leaves them out"
    python3 -u "$here/compare.py" "$quarn" "${size_list[@]}" "${cmp[@]}"
fi
