# PowerPC back-end details no C program shows: 14-bit branch and SDA21
# relocations keep the instruction-word offset through -r; the MorphOS
# executable splits its small data into .sdata and .sbss (error 124 for a
# second small-data section); the PowerUp executable gets the ddrelocs
# table, the size symbols and, with -Ctoskelf, renamed constructor
# sections; a .got of an executable starts with "blrl".
source "$SRCDIR/tests/link/elfmach/lib.bash"
setup powerpc-linux-gnu elf32ppcbe qemu-ppc
T=$TESTTMP
for f in ppc_branches mos_a mos_b mos_c powerup ppc_got; do
    powerpc-linux-gnu-as -mregnames "$PROG/$f.s" -o "$T/$f.o" 2>/dev/null
done

# the relocation table "offset type symbol" lines of an object
rels() { powerpc-linux-gnu-readelf -rW "$1" | awk '/^[0-9a-f]+ +[0-9a-f]+ +R_/ { print $1, $3, $5, $7 }'; }
# value, size and section index of a symbol
sym() { powerpc-linux-gnu-readelf -sW "$1" | awk -v n="$2" '$8 == n { print $2, $3, $7 }'; }
# size of a section (hex) and its header index
secsize() { powerpc-linux-gnu-readelf -SW "$1" | sed 's/^ *\[ *//' | awk -v n="$2" '$2 == n { print $6 }'; }
secidx() { powerpc-linux-gnu-readelf -SW "$1" | sed 's/^ *\[ *//; s/\]//' | awk -v n="$2" '$2 == n { print $1 }'; }
hex() { printf '%d' "0x$1"; }

# --- -r keeps word and half-word offsets and the types
quarn_link "$T/branches-r.o" -r "$T/ppc_branches.o"
elflint_clean "$T/branches-r.o" "$T/ppc_branches.o"
diff <(rels "$T/ppc_branches.o") <(rels "$T/branches-r.o") || die "-r changed the relocations of ppc_branches.o"
rels "$T/branches-r.o" | grep "^00000000 R_PPC_ADDR14 " >/dev/null || die "ADDR14 is not at the instruction word"

# --- MorphOS
FORMAT=elf32morphos quarn_link "$T/mos.elf" "$T/mos_a.o" "$T/mos_b.o"
[ "$(powerpc-linux-gnu-readelf -h "$T/mos.elf" | awk '/Type:/ { print $2 }')" = REL ] || die "MorphOS executable is not ET_REL"
sdata_in=$(( $(hex "$(secsize "$T/mos_a.o" .sdata)") + $(hex "$(secsize "$T/mos_b.o" .sdata)") ))
sbss_in=$(( $(hex "$(secsize "$T/mos_a.o" .sbss)") + $(hex "$(secsize "$T/mos_b.o" .sbss)") ))
[ "$(hex "$(secsize "$T/mos.elf" .sdata)")" = "$sdata_in" ] || die ".sdata is not the initialized small data"
[ "$(hex "$(secsize "$T/mos.elf" .sbss)")" = "$sbss_in" ] || die ".sbss is not the uninitialized small data"
powerpc-linux-gnu-readelf -SW "$T/mos.elf" | grep " \.sbss  *NOBITS" >/dev/null || die ".sbss takes file space"
sbss=$(secidx "$T/mos.elf" .sbss)
sdata=$(secidx "$T/mos.elf" .sdata)
# flag is the first small-bss variable, buffer follows it in the next module
[ "$(sym "$T/mos.elf" flag)" = "00000000 0 $sbss" ] || die "flag is not at the start of .sbss: $(sym "$T/mos.elf" flag)"
[ "$(sym "$T/mos.elf" buffer)" = "00000004 0 $sbss" ] || die "buffer is not behind flag in .sbss"
[ "$(sym "$T/mos.elf" counter)" = "00000000 0 $sdata" ] || die "counter left .sdata"
# the pointer buffer+4 names the new section; the base _LinkerDB stays with .sdata
rels "$T/mos.elf" | grep "^00000004 R_PPC_ADDR32 .sbss 8$" >/dev/null || die "pointer into the moved part not relative to .sbss"
rels "$T/mos.elf" | grep "R_PPC_ADDR16_HA .sdata 8000$" >/dev/null || die "_LinkerDB reference moved away from .sdata"
# r13-relative offsets are those of one contiguous small-data area
powerpc-linux-gnu-objdump -d "$T/mos.elf" | grep "lwz     r4,-32756(r13)" >/dev/null || die "flag is not addressed behind the 12 bytes of .sdata"
# two small-data sections of different names stay apart with -multibase
if "$QUARN" -b elf32morphos -multibase -o "$T/mos124.elf" "$T/mos_a.o" "$T/mos_b.o" "$T/mos_c.o" 2>"$T/mos124.err"; then
    die "a second small-data section was accepted"
fi
grep -q "^Error 124: Target elf32morphos: multiple small-data sections not allowed" "$T/mos124.err" || die "no error 124"
[ ! -e "$T/mos124.elf" ] || die "output written after error 124"

# --- PowerUp
FORMAT=elf32powerup quarn_link "$T/pup.elf" "$T/powerup.o"
dd=$(powerpc-linux-gnu-objdump -s -j ddrelocs "$T/pup.elf" | awk '/^ 0000/ { print $2, $3, $4 }')
expect="00000002 $(sym "$T/powerup.o" self1 | cut -d' ' -f1) $(sym "$T/powerup.o" self2 | cut -d' ' -f1)"
[ "$dd" = "$expect" ] || die "ddrelocs is '$dd', not '$expect'"
[ "$(sym "$T/pup.elf" __datadata_relocs)" = "00000000 0 $(secidx "$T/pup.elf" ddrelocs)" ] || die "__datadata_relocs is not the ddrelocs table"
# .sbss joined .sdata; the size symbols are those of the output sections
[ -z "$(secidx "$T/pup.elf" .sbss)" ] || die ".sbss did not join .sdata"
[ "$(hex "$(sym "$T/pup.elf" __sdata_size | cut -d' ' -f1)")" = "$(hex "$(secsize "$T/pup.elf" .sdata)")" ] || die "__sdata_size"
[ "$(hex "$(sym "$T/pup.elf" __text_size | cut -d' ' -f1)")" = "$(hex "$(secsize "$T/pup.elf" .text)")" ] || die "__text_size"
[ "$(sym "$T/pup.elf" _LinkerDB)" = "00008000 0 $(secidx "$T/pup.elf" .sdata)" ] || die "_LinkerDB is not .sdata+0x8000"
[ "$(sym "$T/pup.elf" _SDA_BASE_)" = "$(sym "$T/pup.elf" _LinkerDB)" ] || die "_SDA_BASE_ differs from _LinkerDB"
[ -n "$(secidx "$T/pup.elf" .ctors)" ] || die "no .ctors without -Ctoskelf"
FORMAT=elf32powerup quarn_link "$T/pup-tosk.elf" -Ctoskelf "$T/powerup.o"
[ -n "$(secidx "$T/pup-tosk.elf" .tosk_ctors)" ] && [ -z "$(secidx "$T/pup-tosk.elf" .ctors)" ] ||
    die "-Ctoskelf did not rename .ctors"

# --- .got of an executable
quarn_link "$T/got.elf" -T "$PROG/ppc_got.ld" "$T/ppc_got.o"
got=$(powerpc-linux-gnu-readelf -SW "$T/got.elf" | sed 's/^ *\[ *//' | awk '$2 == ".got" { print $4 }')
[ "$(powerpc-linux-gnu-objdump -s -j .got "$T/got.elf" | awk '/^ [0-9a-f]+ / { print $2; exit }')" = 4e800021 ] ||
    die ".got does not start with blrl"
[ "$(sym "$T/got.elf" _GLOBAL_OFFSET_TABLE_ | cut -d' ' -f1)" = "$(printf '%08x' $((0x$got + 4)))" ] ||
    die "_GLOBAL_OFFSET_TABLE_ is not .got+4"
