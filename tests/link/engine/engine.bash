# Helpers for the link engine's end-to-end scripts (sourced, not a test).
# Inputs are made with the nork and ar builders of tests/tools; a script
# runs in its fresh $TESTTMP, where run_quarn (tests/link/lib/common.bash)
# leaves out and err for the checks.

source "$SRCDIR/tests/link/lib/common.bash"

rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"
cd "$TESTTMP"

# nork FILE DESCRIPTION: writes a nork object (see tests/tools/nork.py).
nork() { python3 "$SRCDIR/tests/tools/nork.py" -o "$1" "$2"; }
# archive FILE [options] MEMBERS...: writes an ar archive (tests/tools/ar.py).
archive() { python3 "$SRCDIR/tests/tools/ar.py" -o "$@"; }

# expect_lines WHAT out|err LINE...: each line occurs, in this order.
expect_lines() {
    local what=$1 stream=$2 line n=0 at=0
    shift 2
    for line in "$@"; do
        n=$({ grep -nxF -- "$line" "$stream" || true; } | cut -d: -f1 | awk -v a="$at" '$1 > a {print; exit}')
        if [ -z "$n" ]; then
            fail "$what: line not found (after line $at) in $stream: '$line'"
            echo "---- $stream:"
            cat "$stream"
            return
        fi
        at=$n
    done
}

# expect_no_line WHAT out|err TEXT: no line contains TEXT.
expect_no_line() {
    if grep -qF -- "$3" "$2"; then
        fail "$1: unexpected '$3' in $2"
    fi
}

# Small objects used by several scripts. text_obj FILE DEFINES REFS: a
# big-endian nork object with one 16-byte code section ".text" defining the
# comma-separated global functions DEFINES (at offsets 0, 4, ...) and one
# 32-bit absolute reference to each of REFS (at offsets 0, 4, ...).
text_obj() {
    python3 - "$1" "$2" "$3" "$SRCDIR" <<'PY'
import sys
sys.path.insert(0, sys.argv[4] + '/tests/tools')
import nork
out, defs, refs = sys.argv[1], sys.argv[2], sys.argv[3]
defs = [d for d in defs.split(',') if d]
refs = [r for r in refs.split(',') if r]
syms = [{'name': d, 'sec': '.text', 'bind': 'global', 'info': 'func', 'value': 4 * i} for i, d in enumerate(defs)]
relocs = [{'type': 'abs', 'offset': 4 * i, 'sym': r} for i, r in enumerate(refs)]
size = max(16, 4 * len(refs), 4 * len(defs))
desc = {'sections': [{'name': '.text', 'attr': 'acx', 'align': 4, 'data': '00' * size, 'relocs': relocs}],
        'symbols': syms}
open(out, 'wb').write(nork.build(desc))
PY
}
