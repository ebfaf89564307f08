# AROS executables are i386 relocatable objects: the C program linked with
# -b elf32aros is ET_REL, and GNU ld turns it into a program that behaves
# as the one it links from the objects directly; _LinkerDB and _SDA_BASE_
# name the start of the small data, into which .sbss is joined.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup i686-linux-gnu elf32aros qemu-i386
T=$TESTTMP

build prog
d="$T/prog"
i686-linux-gnu-ld -T "$PROG/link.ld" -o "$d/gnu" "$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/libutil.a"
quarn_link "$d/aros" "$d/sys.o" "$d/main.o" "$d/weakdef.o" "$d/strong.o" "$d/libutil.a"
hdr=$(i686-linux-gnu-readelf -h "$d/aros")
grep -q "Type: *REL " <<<"$hdr" || die "an AROS executable must be ET_REL"
grep -q "Machine: *Intel 80386" <<<"$hdr" || die "an AROS executable must be for i386"
elflint_clean "$d/aros" "$d/main.o"
i686-linux-gnu-ld -T "$PROG/link.ld" -o "$d/relinked" "$d/aros"
same_run "$d/gnu" "$d/relinked"
expect_line "$d/relinked.out" "strong handler"

i686-linux-gnu-as "$PROG/aros_sdata.s" -o "$T/sdata.o"
quarn_link "$T/sdata" "$T/sdata.o"
syms=$(i686-linux-gnu-readelf -sW "$T/sdata")
sdata=$(i686-linux-gnu-readelf -SW "$T/sdata" | sed 's/^ *\[ *//; s/\]//' | awk '$2 == ".sdata" { print $1 }')
[ -n "$sdata" ] || die "no .sdata"
i686-linux-gnu-readelf -SW "$T/sdata" | grep "\.sbss" >/dev/null && die ".sbss was not joined into .sdata"
size() { i686-linux-gnu-readelf -SW "$1" | sed 's/^ *\[ *//' | awk -v n="$2" '$2 == n { print $6 }'; }
[ $((0x$(size "$T/sdata" .sdata))) = $((0x$(size "$T/sdata.o" .sdata) + 0x$(size "$T/sdata.o" .sbss))) ] ||
    die ".sdata does not hold both small-data sections"
for s in _LinkerDB _SDA_BASE_; do
    [ "$(awk -v n=$s '$8 == n { print $2, $7 }' <<<"$syms")" = "00000000 $sdata" ] || die "$s is not the start of .sdata"
done
