#!/bin/bash
# What a shared object needs: its undefined symbols are defined by the
# shared objects it needs itself (DT_NEEDED, found in -rpath, -L or beside
# it; they do not join the link), or by the program: they bring in the
# shared objects and archive members that define them; a name nothing
# defines is error 144 for an executable, a weak one is no error, and -r
# output does not ask. (The format used here cannot link calls into shared
# objects; only the reading and the resolution are checked.)
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
need powerpc-linux-gnu-gcc

cat > foo.c <<'C'
extern int bar(void);
extern int baz(void) __attribute__((weak));
int foo(void) { return bar() + (baz ? baz() : 0); }
C
printf 'int bar(void) { return 1; }\n' > bar.c
printf 'extern int foo(void);\nint start(void) { return foo(); }\n' > main.c
cc="powerpc-linux-gnu-gcc -O2 -fno-asynchronous-unwind-tables"
mkdir -p sub
$cc -shared -fPIC -nostdlib -Wl,-soname,libbar.so bar.c -o sub/libbar.so
$cc -shared -fPIC -nostdlib foo.c -o libfoo.so
$cc -shared -fPIC -nostdlib foo.c -Lsub -lbar -o libfoo2.so   # needs libbar.so
cp sub/libbar.so .
$cc -shared -fPIC -nostdlib foo.c -L. -lbar -o sub/libfoo3.so # needs libbar.so, beside it
rm libbar.so
$cc -fno-pic -c main.c -o main.o
$cc -fno-pic -c bar.c -o bar.o
rm -f libbarst.a && powerpc-linux-gnu-ar rc libbarst.a bar.o

# what | quarn arguments | the shared object error 144 names (none: no error) | map lines with "needed", joined by ';'
while IFS='|' read -r what args want needed; do
    [ -n "$what" ] || continue
    # shellcheck disable=SC2086
    run_quarn -b elf32powerup -M -o prog main.o $args
    grep -q "INTERNAL ERROR\|AddressSanitizer\|runtime error" err && { fail "$what: crashed"; show_err; }
    if [ "$want" != none ]; then
        undef="Error 144: $want: Reference to undefined symbol bar in shared object $want."
        grep -qxF "$undef" err || { fail "$what: no error 144 for $want"; show_err; }
        [ "$status" = 1 ] || fail "$what: exit status $status"
    else
        grep -q "Error 144" err && { fail "$what: error 144"; show_err; }
    fi
    got=$(grep 'needed due to' out | tr '\n' ';')
    [ "$got" = "$needed" ] || fail "$what: needed: '$got', expected '$needed'"
done <<'CASES'
nothing defines bar|libfoo.so|libfoo.so|libfoo.so needed due to foo;
the shared object it needs (-L) defines bar|libfoo2.so -Lsub|none|libfoo2.so needed due to foo;
the shared object it needs (beside it) defines bar|sub/libfoo3.so|none|sub/libfoo3.so needed due to foo;
the shared object it needs (-rpath) defines bar|libfoo2.so -rpath sub|none|libfoo2.so needed due to foo;
a shared object of the link defines bar|libfoo.so sub/libbar.so|none|libfoo.so needed due to foo;sub/libbar.so needed due to bar;
an archive member defines bar|libfoo.so libbarst.a|none|libfoo.so needed due to foo;libbarst.a (bar.o) needed due to bar;
an object defines bar|libfoo.so bar.o|none|libfoo.so needed due to foo;
the needed shared object is not found|libfoo2.so|libfoo2.so|libfoo2.so needed due to foo;
CASES

# -r output leaves the references to later links
run_quarn -b elf32powerup -r -o out.o main.o libfoo.so
grep -q "Error 144" err && { fail "-r: error 144"; show_err; }

# The C library needs ld.so.1 (found beside it): nothing from the program
printf 'extern int puts(const char *);\nint start(void) { return puts("x"); }\n' > p.c
$cc -fno-pic -c p.c -o p.o
run_quarn -b elf32powerup -M -o prog p.o /usr/powerpc-linux-gnu/lib/libc.so.6
grep -qxF "/usr/powerpc-linux-gnu/lib/libc.so.6 needed due to puts" out || fail "libc.so.6 is not used for puts"
grep -q "Error 144\|INTERNAL" err && { fail "libc.so.6: error 144"; show_err; }
finish
