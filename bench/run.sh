#!/bin/bash
# Runs the link benchmarks against a built quarn (default: build/quarn).
#   bench/run.sh [QUARN] [--scale F] [--runs N] [--keep DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quarn=${1:-$here/../build/quarn}
shift || true
exec python3 "$here/nork_link.py" "$quarn" "$@"
