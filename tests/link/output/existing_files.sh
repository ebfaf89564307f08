#!/bin/bash
# Files that exist before a link are never destroyed: an output is written
# aside and renamed into place only when the link succeeded, so a failed,
# interrupted or killed link leaves every file as it was and nothing new
# behind; an output that is also an input is refused (173) before anything
# is read; a symbolic link output keeps the link and replaces its target.
# Also here: the real reason an input cannot be opened (8), and write errors
# of the map and the traces (31).
set -euo pipefail
source "$SRCDIR/tests/link/engine/engine.bash"
source "$SRCDIR/tests/link/output/objects.bash"
make_objects
abort='
Aborting.
'

# snapshot NAME: every name in the scratch directory with its contents'
# checksum (symbolic links as their target), so that a failed link can be
# shown to have changed nothing and left nothing.
snapshot() {
    (cd "$TESTTMP" && for f in $(ls -A | grep -vxE 'out|err|expected|snap-.*'); do
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"
        elif [ -p "$f" ]; then echo "$f fifo"
        elif [ -f "$f" ]; then echo "$f $(md5sum <"$f" | cut -c1-32)"
        else echo "$f other"; fi
    done) >"$TESTTMP/snap-$1"
}
unchanged() {
    snapshot after
    cmp -s "$TESTTMP/snap-$1" "$TESTTMP/snap-after" && return
    fail "$2: the directory changed (- before, + after):"
    diff -u "$TESTTMP/snap-$1" "$TESTTMP/snap-after" | tail -n +3 || true
}

# ---------------------------------------------------------------- output = input

ln -sf a.o alias.o
cp libl.a libl.keep
while IFS='|' read -r what name args; do
    snapshot before
    # shellcheck disable=SC2086
    run_quarn -b nork-be -o $args
    expect_status "$what" 1
    expect_err "$what" "Fatal error 173: Output file \"$name\" is also an input file.$abort"
    unchanged before "$what"
done <<'EOF'
the output named as an input|a.o|a.o a.o b.o
the output reached through a symbolic link|alias.o|a.o alias.o b.o
the output found as a library|./libl.a|libl.a a.o b.o -L. -ll
the output named as the script|a.o|a.o -T a.o b.o
EOF

# ---------------------------------------------------------------- failed links

echo old >prog
cp prog target
ln -sf target link
while IFS='|' read -r what args; do
    snapshot before
    # shellcheck disable=SC2086
    run_quarn $args
    expect_status "$what" 1
    unchanged before "$what"
done <<'EOF'
an undefined symbol, over a file|-o prog a.o b.o
an undefined symbol, through a symbolic link|-o link a.o b.o
a writer that refuses the output|-b nork-be -r -o prog a.o b.o
-osec files of a failed link|-b rawbin1 -osec=prog a.o b.o
EOF

# A write error (here the file size limit) is fatal and keeps the old file.
snapshot before
# The pipe keeps the size limit away from the captured messages.
bash -c 'ulimit -f 0; trap "" XFSZ; "$0" -o prog a.o b.o c.o -L. -ll; echo "status $?"' "$QUARN" 2>&1 | cat >limited
expect_text "write error" limited "Fatal error 31: Error while writing to prog.${abort}status 1
"
rm limited
unchanged before "write error"

# A successful link through a symbolic link replaces the target, as GNU ld
# does, and keeps the link.
run_quarn -o direct a.o b.o c.o -L. -ll
expect_status "direct output" 0
run_quarn -o link a.o b.o c.o -L. -ll
expect_status "output through a symbolic link" 0
[ "$(readlink link)" = target ] || fail "output through a symbolic link: the link was replaced"
cmp -s target direct || fail "output through a symbolic link: the target is not the output"
[ "$(stat -c %a target)" = 755 ] || fail "output through a symbolic link: target mode $(stat -c %a target)"

# ---------------------------------------------------------------- interrupted links

# The second -osec file is a FIFO nobody reads: the link stops in the middle
# of writing its 200000 bytes, with the first file written but not renamed,
# and gets the signal there. Python starts it, so SIGINT is not ignored as it
# is in a background job of bash.
python3 - "$SRCDIR" <<'PY'
import sys
sys.path.insert(0, sys.argv[1] + '/tests/tools')
import nork
open('big.o', 'wb').write(nork.build({'sections': [
    {'name': '.text', 'attr': 'acx', 'align': 2, 'data': '4e75'},
    {'name': '.data', 'attr': 'adw', 'align': 2, 'data': '00' * 200000}]}))
PY
echo old >img..text
rm -f img..data
mkfifo img..data
for sig in INT TERM KILL; do
    snapshot before
    (cd "$TESTTMP" && python3 - "$QUARN" "$sig" <<'PY') >"$TESTTMP/out" 2>&1 || true
import os, signal, subprocess, sys
p = subprocess.Popen([sys.argv[1], '-b', 'rawbin1', '-osec=img', 'big.o'], stdin=subprocess.DEVNULL)
fd = os.open('img..data', os.O_RDONLY)   # returns once the link writes into the FIFO
sig = getattr(signal, 'SIG' + sys.argv[2])
p.send_signal(sig)
print('ended by signal %d' % -p.wait() if p.wait() < 0 else 'status %d' % p.wait())
os.close(fd)
PY
    expect_text "SIG$sig during the link" out "ended by signal $(kill -l "$sig")
"
    unchanged before "SIG$sig during the link"
done
rm -f img..data img..text

# ---------------------------------------------------------------- inputs

mkdir -p adir
ln -sf loop loop
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")'
cases='a directory|adir|Is a directory
a symbolic link to itself|loop|Too many levels of symbolic links
a path through a file|a.o/x.o|Not a directory
a socket|sock|No such device or address
a missing file|none.o|No such file or directory'
if [ "$(id -u)" != 0 ]; then
    # root reads every file
    cp a.o secret.o
    chmod 000 secret.o
    cases="$cases
an unreadable file|secret.o|Permission denied"
fi
while IFS='|' read -r what name reason; do
    run_quarn -o prog2 a.o "$name"
    expect_status "$what" 1
    expect_err "$what" "Fatal error 8: Cannot open \"$name\": $reason.$abort"
done <<<"$cases"

# ---------------------------------------------------------------- streams

# -M to a full device: a fatal write error, and no output.
rm -f prog3
set +e
(cd "$TESTTMP" && "$QUARN" -M -o prog3 a.o b.o c.o -L. -ll >/dev/full 2>err)
status=$?
set -e
expect_status "-M to a full device" 1
expect_err "-M to a full device" "Fatal error 31: Error while writing to standard output.$abort"
no_file "-M to a full device" prog3

# -Map=FILE of GNU ld's line, and the traces.
ln -sf "$QUARN" "$TESTTMP/ld"
run_quarn_as() { set +e; (cd "$TESTTMP" && "$@") >"$TESTTMP/out" 2>"$TESTTMP/err" </dev/null; status=$?; set -e; }
run_quarn_as ./ld --oformat=amigahunk -Map=/dev/full -o prog3 a.o b.o c.o -L. -ll
expect_status "-Map to a full device" 1
expect_err "-Map to a full device" "Fatal error 31: Error while writing to /dev/full.$abort"
no_file "-Map to a full device" prog3
set +e
(cd "$TESTTMP" && "$QUARN" -t -o prog3 a.o b.o c.o -L. -ll 2>/dev/full)
status=$?
set -e
expect_status "-t to a full device" 1
no_file "-t to a full device" prog3

finish "existing files are kept, inputs and streams report their errors"
