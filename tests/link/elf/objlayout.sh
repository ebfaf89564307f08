#!/bin/bash
# Layout of a relocatable ELF object written with -r: the order of section
# headers and symbols, where the relocation table lies, what -s keeps, and
# that eu-elflint accepts the result (REL for i386, RELA for m68k).
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"
check() { # name expected actual
    if [ "$2" != "$3" ]; then
        fail "$1"; echo "--- expected"; echo "$2"; echo "--- got"; echo "$3"
    fi
}
sections() { readelf -S -W "$1" | awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ */, ""); sub(/\]/, ""); if ($1 == 0) print "0 - NULL 0 0"; else print $1, $2, $3, $(NF-2), $(NF-1) }'; }
symbols() { readelf -s -W "$1" | awk '$1 ~ /^[0-9]+:$/ { print $5, $4, $7, $8 }'; }
hexfield() { readelf -S -W "$1" | awk -v n="$2" -v f="$3" '$0 ~ "] " n " " { sub(/^.*\] /, ""); print $f }'; }

cat > x86.s <<'ASM'
    .text
    .globl gf
    .type gf, @function
gf: movl $dd, %eax
    call ext
    ret
lf: ret
    .weak wf
wf: ret
    .data
dd: .long 1
    .globl gd
gd: .long 2
    .bss
    .lcomm lb, 16
ASM
i686-linux-gnu-as --32 x86.s -o x86.o
"$QUARN" -b elf32i386 -r x86.o -o r.o

# Headers: contents first, then the relocation tables, .shstrtab, .symtab
# and .strtab; .rel.text links to .symtab and applies to .text.
check "i386 -r section headers" "0 - NULL 0 0
1 .text PROGBITS 0 0
2 .data PROGBITS 0 0
3 .bss NOBITS 0 0
4 .rel.text REL 6 1
5 .shstrtab STRTAB 0 0
6 .symtab SYMTAB 7 7
7 .strtab STRTAB 0 0" "$(sections r.o)"
check "i386 -r e_shstrndx" "5" "$(readelf -h r.o | awk '/string table index/ { print $NF }')"
# Symbols: null, section symbols, other locals, weak, global, undefined.
check "i386 -r symbol order" "LOCAL NOTYPE UND 
LOCAL SECTION 1 .text
LOCAL SECTION 2 .data
LOCAL SECTION 3 .bss
LOCAL NOTYPE 1 lf
LOCAL NOTYPE 2 dd
LOCAL OBJECT 3 lb
WEAK NOTYPE 1 wf
GLOBAL FUNC 1 gf
GLOBAL NOTYPE 2 gd
GLOBAL NOTYPE UND ext" "$(symbols r.o)"
# The relocation table lies behind .strtab, 4-byte aligned.
reloff=$((0x$(hexfield r.o .rel.text 4)))
strend=$((0x$(hexfield r.o .strtab 4) + 0x$(hexfield r.o .strtab 5)))
if [ $((reloff % 4)) -ne 0 ] || [ "$reloff" -lt "$strend" ]; then
    fail ".rel.text at $reloff, .strtab ends at $strend"
fi
check "i386 -r relocations" "00000001 R_386_32 .data
00000006 R_386_PC32 ext" "$(readelf -r -W r.o | awk '/R_386/ { print $1, $3, $5 }')"
eu-elflint --gnu-ld r.o > lint.txt 2>&1 || { fail "eu-elflint on i386 -r output"; cat lint.txt; }

# -s keeps only what relocations need: the section symbols and the
# undefined reference.
"$QUARN" -b elf32i386 -r -s x86.o -o s.o
check "i386 -r -s symbols" "LOCAL NOTYPE UND 
LOCAL SECTION 1 .text
LOCAL SECTION 2 .data
LOCAL SECTION 3 .bss
GLOBAL NOTYPE UND ext" "$(symbols s.o)"
eu-elflint --gnu-ld s.o > lint.txt 2>&1 || { fail "eu-elflint on -r -s output"; cat lint.txt; }

# Undefined symbols that only weak references use stay weak in -r output
# (a later link then needs no definition); one strong reference makes them
# global.
printf '    .text\n    .weak onlyweak, both\n    call onlyweak\n    call both\n' > w1.s
printf '    .text\n    call both\n' > w2.s
i686-linux-gnu-as --32 w1.s -o w1.o
i686-linux-gnu-as --32 w2.s -o w2.o
"$QUARN" -b elf32i386 -r w1.o w2.o -o w.o
check "weak undefined symbols in -r output" "WEAK NOTYPE UND onlyweak
GLOBAL NOTYPE UND both" "$(symbols w.o | grep ' UND [a-z]')"
"$QUARN" -b elf32i386 -r w2.o w1.o -o w.o
check "weak undefined symbols in -r output (strong reference first)" "GLOBAL NOTYPE UND both
WEAK NOTYPE UND onlyweak" "$(symbols w.o | grep ' UND [a-z]')"

# Input sections whose names look like dynamic tables are plain contents
# in a static link.
printf '    .section .reloc,"a",@progbits\n    .long 1\n    .section .dynamic,"aw",@progbits\n    .long 2\n' > names.s
i686-linux-gnu-as --32 names.s -o names.o 2> /dev/null
"$QUARN" -b elf32i386 -r names.o -o n.o
check "sections named like dynamic tables" "1 .reloc PROGBITS 0 0
2 .dynamic PROGBITS 0 0" "$(sections n.o | sed -n '2,3p')"

# m68k writes RELA tables: the addend is in the entry, the field is 0.
cat > m68k.s <<'ASM'
    .text
    .globl start
start:
    move.l #tab+8, %d0
    jsr ext
    rts
    .data
tab: .long 1, 2, 3
    .long start+2
ASM
m68k-linux-gnu-as m68k.s -o m68k.o
"$QUARN" -b elf32m68k -r m68k.o -o m.o
check "m68k -r section headers" "0 - NULL 0 0
1 .text PROGBITS 0 0
2 .data PROGBITS 0 0
3 .rela.text RELA 6 1
4 .rela.data RELA 6 2
5 .shstrtab STRTAB 0 0
6 .symtab SYMTAB 7 4
7 .strtab STRTAB 0 0" "$(sections m.o)"
check "m68k -r relocations" "00000002 R_68K_32 .data 8
00000008 R_68K_32 ext 0
0000000c R_68K_32 .text 2" "$(readelf -r -W m.o | awk '/R_68K/ { print $1, $3, $5, $7 }')"
check "m68k -r RELA fields hold 0" "00000000 00000000" "$(m68k-linux-gnu-objdump -s -j .data m.o | awk '/^ 0000/ { print $5 }') $(m68k-linux-gnu-objdump -s -j .text m.o | awk '/^ 0000/ { print substr($2,5) substr($3,1,4) }')"
eu-elflint --gnu-ld m.o > lint.txt 2>&1 || { fail "eu-elflint on m68k -r output"; cat lint.txt; }
finish
