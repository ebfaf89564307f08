#!/bin/bash
# -l search: current directory first for every candidate name, then each -L
# path with its flavour sub-directories from the most specific; lib%s.so with
# versions (unless -Bstatic), then lib%s.a, then %s.lib.
set -euo pipefail
source "$(dirname "$0")/engine.bash"

text_obj main.o main foo
text_obj foo.o foo ""
text_obj bar.o bar ""
mkdir -p lib lib/020 lib/020/fpu other

# which FILE: the path the trace shows for the library, after a -t link.
loaded_lib() { sed -n 's/^\(.*\) (nork-be \(library\|object\))$/\1/p' err | grep -v '^main.o$' || true; }

check_found() { # WHAT EXPECTED-PATH ARGS...
    local what=$1 expected=$2
    shift 2
    run_quarn -b amigahunk -t -o a.out main.o "$@"
    expect_status "$what" 0
    [ "$(loaded_lib)" = "$expected" ] || fail "$what: loaded '$(loaded_lib)', expected '$expected'"
    rm -f a.out
}

# A shared-library candidate in the current directory beats a static one in
# a -L directory; -Bstatic skips shared libraries.
archive lib/libfoo.a foo.o
cp foo.o libfoo.so.1
check_found "current directory first" ./libfoo.so.1 -Llib -lfoo
check_found "-Bstatic takes the archive" lib/libfoo.a -Llib -Bstatic -lfoo
check_found "-static too" lib/libfoo.a -Llib -static -lfoo
rm libfoo.so.1

# The static archive in the current directory beats one of a -L directory.
archive libfoo.a foo.o
check_found "archive in the current directory" ./libfoo.a -Llib -lfoo
rm libfoo.a

# Versions: an unversioned name wins without -V; -V picks the major version
# and the highest minor one.
for f in libv.so.1 libv.so.2.5 libv.so.2.10 libv.so.3; do cp foo.o other/$f; done
check_found "highest major version without -V" other/libv.so.3 -Lother -lv
check_found "-V 2 takes the highest minor of major 2" other/libv.so.2.10 -Lother -V 2 -lv
cp foo.o other/libv.so
archive lib/libbar.a bar.o
check_found "unversioned name preferred without -V" other/libv.so -Lother -lv
check_found "-V applies to the next -l only" "lib/libbar.a
other/libv.so" -Lother -Llib -V 2 -lbar -lv
run_quarn -b amigahunk -o a.out main.o -Lother -V 7 -lv
expect_status "-V 7 and no such version" 1
expect_text "no version 7" err 'Fatal error 8: Cannot open "-lv": No such file or directory.
Aborting.
'

# Flavours: from the most specific sub-directory down to the plain path.
archive lib/libz.a foo.o
check_found "no flavour directory has it" lib/libz.a -Llib -f fpu -f 020 -lz
archive lib/020/libz.a foo.o
check_found "first flavour in sorted order" lib/020/libz.a -Llib -f fpu -f 020 -lz
archive lib/020/fpu/libz.a foo.o
check_found "both flavours" lib/020/fpu/libz.a -Llib -f fpu -f 020 -lz
check_found "-L paths in order" lib/020/fpu/libz.a -Lother -Llib -f fpu -f 020 -lz

# Amiga-style name when neither lib%s.so nor lib%s.a exists.
archive other/am.lib foo.o
check_found "name.lib" other/am.lib -Lother -lam

# Nothing anywhere: fatal error 8 naming -l and the name.
run_quarn -b amigahunk -o a.out main.o -Lother -lnothere
expect_status "missing library" 1
expect_text "missing library message" err 'Fatal error 8: Cannot open "-lnothere": No such file or directory.
Aborting.
'
[ ! -e a.out ] || fail "missing library: an output file was written"

finish
