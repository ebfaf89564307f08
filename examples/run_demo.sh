#!/usr/bin/env bash
# The demo: shows the linker's targets, then runs every examples/*/demo.sh
# in name order. Each demo gets QUARN (the built binary) in its
# environment and runs from its own directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
QUARN=${QUARN:-$root/build/quarn}
export QUARN
if [ ! -x "$QUARN" ]; then
    echo "run_demo: $QUARN is not built; run make first" >&2
    exit 1
fi

echo "==> quarn -v"
"$QUARN" -v

shopt -s nullglob
export LC_ALL=C
for demo in "$root"/examples/*/demo.sh; do
    dir=$(dirname "$demo")
    echo
    echo "==> examples/$(basename "$dir")"
    (cd "$dir" && bash ./demo.sh)
done
