# PowerPC ELF: C programs without and with small data (r13-relative,
# SDAREL16) and as position-independent code (REL16 halves, .got2,
# PLTREL24 calls), linked by quarn and by GNU ld, run under qemu-ppc;
# relocatable output relinked by both.
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup powerpc-linux-gnu elf32ppcbe qemu-ppc
# a PLTREL24 call to a function of the same relocatable output is direct
RELOC_RESOLVED_AS=R_PPC_REL24

build plain
check_program plain
check_relocatable plain

build sdata -msdata=sysv -G 8 -DSET_SDA_BASE
check_program sdata
check_relocatable sdata

build pic -fPIC
check_program pic
check_relocatable pic
check_keep_relocs pic

check_plt plt_ppc.S

# inputs with the older PowerPC machine numbers 17 and 0x9025, also as
# archive members, link like those with 20; outputs say 20
d="$TESTTMP/plain"
setmachine() { cp "$2" "$3"; printf "\\x$(printf %02x $(($1 >> 8)))\\x$(printf %02x $(($1 & 255)))" |
    dd of="$3" bs=1 seek=18 conv=notrunc status=none; }
setmachine 17 "$d/main.o" "$d/main17.o"
setmachine 0x9025 "$d/weakdef.o" "$d/weakdef9025.o"
setmachine 17 "$d/lib_add.o" "$d/lib_add17.o"
setmachine 0x9025 "$d/lib_chain.o" "$d/lib_chain9025.o"
powerpc-linux-gnu-ar rcs "$d/libold.a" "$d/lib_add17.o" "$d/lib_mul.o" "$d/lib_chain9025.o"
quarn_link "$d/old" -T "$PROG/link.ld" "$d/sys.o" "$d/main17.o" "$d/weakdef9025.o" "$d/strong.o" "$d/libold.a"
same_run "$d/gnu" "$d/old"
quarn_link "$d/old-r.o" -r "$d/main17.o" "$d/weakdef9025.o"
for f in "$d/old" "$d/old-r.o"; do
    [ "$(od -An -tx1 -j18 -N2 "$f" | tr -d ' ')" = 0014 ] || die "$f does not say machine 20"
done

# 64-bit division from the real libgcc.a
check_longdiv
