#!/bin/bash
# Reading an ELF shared object: its module takes the name of DT_SONAME, its
# dynamic symbols satisfy references, and the section types a shared object
# normally has give no warnings. (Linking against it is dynamic linking,
# which comes later: only the reader is checked here.)
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
cat > lib.c <<'C'
int libfunc(int x) { return x + 1; }
int libdata = 5;
C
cat > use.c <<'C'
extern int libfunc(int);
int main(void) { return libfunc(3); }
C
powerpc-linux-gnu-gcc -shared -fPIC -O2 -Wl,-soname,libfoo.so.2 lib.c -o libbar.so
powerpc-linux-gnu-gcc -O2 -fno-pic -c use.c -o use.o
set +e
"$QUARN" -b elf32powerup -M -y libfunc use.o libbar.so -o out.o > map.txt 2> msg.txt
set -e
grep -q '^libbar.so needed due to libfunc$' map.txt || { fail "the shared object was not needed for libfunc"; cat map.txt; }
grep -q '^  libfoo.so.2:  symbols only$' map.txt || { fail "module not named after DT_SONAME"; cat map.txt; }
grep -q '^Symbol libfunc defined in section .* in libbar.so$' msg.txt || { fail "libfunc not defined by the shared object"; cat msg.txt; }
if grep -q 'Warning 60' msg.txt; then fail "warnings for ordinary shared object sections"; grep 'Warning 60' msg.txt; fi
finish
