#!/bin/bash
# Runs the link benchmarks against a built quarn (default: build/quarn):
# the large nork link (nork_link.py) and the links with many output
# sections (sections_link.py).
#   bench/run.sh [QUARN] [--scale F] [--runs N] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quarn=${1:-$here/../build/quarn}
shift || true
python3 "$here/nork_link.py" "$quarn" "$@"
python3 "$here/sections_link.py" "$quarn" "$@"
