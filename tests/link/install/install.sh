# make install and make package: the installed tree (binary, manual page,
# completion, examples, libexec/quarn/ld), gcc -B with the installed link,
# the manual page (renders without warnings, names every option of both
# command lines and every format), and the Debian package, unpacked with
# dpkg -x and run.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need cmake cpack groff dpkg-deb gcc
BUILD=$(dirname "$QUARN")
[ -f "$BUILD/CMakeCache.txt" ] || die "$BUILD is not the build directory of $QUARN"
rm -rf "$TESTTMP"
mkdir -p "$TESTTMP"
cd "$TESTTMP"

# ---- make install with DESTDIR and a prefix
DESTDIR="$TESTTMP/root" cmake --install "$BUILD" --prefix /opt/q >install.out 2>&1 || { cat install.out; die "cmake --install fails"; }
R=$TESTTMP/root/opt/q
for f in bin/quarn share/man/man1/quarn.1 share/bash-completion/completions/quarn share/doc/quarn/examples/run_demo.sh \
    share/doc/quarn/examples/amiga/main.s; do
    [ -f "$R/$f" ] || fail "make install does not install $f"
done
[ -x "$R/bin/quarn" ] || fail "bin/quarn is not executable"
[ "$(readlink "$R/libexec/quarn/ld")" = ../../bin/quarn ] || fail "libexec/quarn/ld is not a relative link to bin/quarn"
"$R/libexec/quarn/ld" --version | grep -q '^quarn V' || fail "the installed libexec/quarn/ld --version does not name quarn"
printf '#include <stdio.h>\nint main(void) { puts("installed"); return 0; }\n' >hi.c
gcc -B"$R/libexec/quarn" -v -Wl,-v hi.c -o hi >gcc.out 2>&1 || { cat gcc.out; fail "gcc -B libexec/quarn does not link"; }
grep -q "^$R/libexec/quarn/ld " gcc.out || fail "gcc -B libexec/quarn does not run the installed ld"
[ "$(./hi 2>&1)" = installed ] || fail "the program gcc -B libexec/quarn links does not run"

# ---- the completion offers the options and, after -b, the formats
(
    PATH="$R/bin:$PATH"
    source "$R/share/bash-completion/completions/quarn"
    COMP_WORDS=(quarn -b elf32)
    COMP_CWORD=2
    _quarn
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort >formats.comp
    COMP_WORDS=(quarn -sh)
    COMP_CWORD=1
    _quarn
    printf '%s\n' "${COMPREPLY[@]}" >options.comp
)
printf '%s\n' elf32amigaos elf32armle elf32aros elf32i386 elf32m68k elf32morphos elf32powerup elf32ppcbe |
    diff -u - formats.comp || fail "completion after -b elf32 differs"
grep -qx -- -shared options.comp || fail "completion of -sh does not offer -shared"

# ---- the manual page
MAN=$R/share/man/man1/quarn.1
groff -ww -z -man "$MAN" >groff.out 2>&1 || true
[ -s groff.out ] && { cat groff.out; fail "groff -ww warns about the manual page"; }
groff -man -Tascii -P-cbou "$MAN" 2>/dev/null | sed 's/  */ /g' >man.txt
# every option of quarn -h and of ld --help, every format quarn -v lists
"$QUARN" -h | sed -n '/^Options:/,$p' | tail -n +2 | awk '{print $1}' | tr / '\n' | sed 's/<.*//' | grep '^-' >opts
ln -sf "$QUARN" ld
./ld --help | sed -n 's/^  \(-[^:]*\):.*/\1/p' | tr ',' '\n' | sed 's/^ *//; s/[= ].*//; s/\[.*//' | grep '^-' >>opts
./ld --help | sed -n 's/^  -z \([^:]*\):.*/\1/p' >zwords
"$QUARN" -v | sed -n 's/^Supported targets: *//p' | tr ' ' '\n' | grep . >formats
[ "$(wc -l <formats)" = 33 ] || fail "quarn -v lists $(wc -l <formats) formats, not 33"
while read -r o; do
    grep -qF -- "$o" man.txt || fail "the manual page does not document $o"
done < <(cat opts zwords formats | sort -u)
# the list of messages is the table's (doc/messages.py writes it)
python3 "$SRCDIR/doc/messages.py" --check "$SRCDIR/doc/quarn.1" "$SRCDIR/src/base/errors.cpp" ||
    fail "the manual page's messages are not those of src/base/errors.cpp"
# every message of the table, by number
for n in $(sed -n 's|^ */\* *\([1-9][0-9]*\) \*/ {.*|\1|p' "$SRCDIR/src/base/errors.cpp"); do
    grep -Eq "^ *$n *$|^ *$n \(" man.txt || fail "the manual page does not list message $n"
done
grep -q 'EXIT STATUS' man.txt || fail "the manual page has no EXIT STATUS"

# ---- make package: a Debian package of the same files
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TESTTMP/pkg" >cpack.out 2>&1 || { cat cpack.out; die "cpack fails"; }
DEB=$(ls "$TESTTMP"/pkg/quarn_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || die "cpack writes no .deb"
dpkg-deb -c "$DEB" | awk '{print $6}' >deb.list
for f in ./usr/bin/quarn ./usr/share/man/man1/quarn.1 ./usr/libexec/quarn/ld ./usr/share/bash-completion/completions/quarn \
    ./usr/share/doc/quarn/examples/run_demo.sh; do
    grep -qx -- "$f" deb.list || fail "the package does not hold $f"
done
dpkg-deb -f "$DEB" Package Version | tr '\n' ' ' | grep -q 'Package: quarn Version: 0.15' || fail "package name or version"
dpkg -x "$DEB" "$TESTTMP/debroot"
"$TESTTMP/debroot/usr/bin/quarn" -v | grep -q '^quarn V0.15' || fail "the packaged quarn does not run"
"$TESTTMP/debroot/usr/libexec/quarn/ld" --version | grep -q '^quarn V' || fail "the packaged libexec/quarn/ld does not run"

finish "make install and make package install a working quarn"
