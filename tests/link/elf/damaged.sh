#!/bin/bash
# Damaged ELF objects: every check of the reader reports its numbered
# message (and stops where the message is fatal) instead of reading outside
# the file. Each row damages one field of a small i386 object, or of the
# same object for x86-64 (ELF64: 64-bit offsets beyond 4 GB too).
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
MANGLE="python3 $SRCDIR/tests/tools/elfmangle.py"

cat > obj.s <<'ASM'
    .file "obj.s"
    .text
    .globl f
    .type f, @function
f:  movl $d, %eax
    call g
    ret
    .size f, .-f
    .data
d:  .long f
    .globl gd
gd: .long 0x11223344
    .bss
    .lcomm b, 16
    .section .comment
    .asciz "test"
ASM
i686-linux-gnu-as --32 obj.s -o good.o
sed 's/d:  .long f/d:  .quad f/' obj.s >obj64.s
x86_64-linux-gnu-as --64 obj64.s -o good64.o

# The undamaged objects link (-r) without a message.
for f in "elf32i386 good.o" "elf64x86 good64.o"; do
    set -- $f
    "$QUARN" -b "$1" -r "$2" -o out.o 2> msg.txt
    [ ! -s msg.txt ] || { echo "undamaged $2 gave messages:"; cat msg.txt; exit 1; }
done

source "$SRCDIR/tests/link/lib/common.bash"
# sweep FORMAT GOOD: the rows of standard input on GOOD, linked as FORMAT
# damage | expected exit status | expected message (empty: no message)
sweep() {
while IFS='|' read -r damage status expect; do
    [ -n "$damage" ] || continue
    # shellcheck disable=SC2086
    $MANGLE "$2" bad.o $damage
    set +e
    "$QUARN" -b "$1" -r bad.o -o out.o > /dev/null 2> msg.txt
    rc=$?
    set -e
    if [ -z "$expect" ]; then
        found=$([ ! -s msg.txt ] && echo yes || true)
    else
        found=$(grep -qF -- "$expect" msg.txt && echo yes || true)
    fi
    if [ "$rc" != "$status" ] || [ -z "$found" ]; then
        fail "[$damage] expected status $status and: $expect"
        echo "      got status $rc and:"; sed 's/^/        /' msg.txt
    fi
    if grep -q "INTERNAL ERROR\|AddressSanitizer\|runtime error" msg.txt; then
        fail "[$damage] crashed or failed internally:"; cat msg.txt
    fi
done
}

sweep elf32i386 good.o <<'CASES'
truncate 40|1|Fatal error 11: bad.o: File format not recognized
truncate 60|1|Fatal error 44: bad.o: ELF section header #
ehdr e_type 7|1|Fatal error 41: bad.o (elf32i386): Illegal format / file corrupted
ehdr e_shstrndx 99|1|Fatal error 43: bad.o: Invalid ELF section header index (99) in bad.o
ehdr e_shoff 0xfffffff0|1|Fatal error 44: bad.o: ELF section header #
ehdr e_phnum 1|0|Warning 47: bad.o: ELF program header table in bad.o was ignored
shdr .shstrtab type 1|1|Error 45: bad.o: ELF section header string table has illegal type in bad.o
shdr .shstrtab offset 0xffffff00|1|Error 46: bad.o: ELF section header string table has illegal offset in bad.o
shdr .shstrtab size 4|1|Error 46: bad.o: ELF section header string table has illegal offset in bad.o
shdr .text offset 0x7fffff00|1|Fatal error 49: bad.o: Illegal section offset for .text in bad.o
shdr .data size 0xffffffff|1|Fatal error 49: bad.o: Illegal section offset for .data in bad.o
shdr .symtab offset 0x7fffff00|1|Fatal error 51: bad.o: ELF symbol table has illegal offset in bad.o
shdr .symtab size 0x100000|1|Fatal error 51: bad.o: ELF symbol table has illegal offset in bad.o
shdr .symtab entsize 0|1|Fatal error 118: bad.o: Malformatted ELF symbol section in bad.o
shdr .rel.text link 1|1|Fatal error 50: bad.o: ELF symbol table has illegal type in bad.o
shdr .symtab link 1|1|Fatal error 50: bad.o: ELF string table has illegal type in bad.o
shdr .strtab offset 0x7fffff00|1|Fatal error 51: bad.o: ELF string table has illegal offset in bad.o
shdr .rel.text offset 0x7fffff00|1|Fatal error 51: bad.o: ELF reloc table has illegal offset in bad.o
shdr .rel.text info 77|1|Fatal error 52: bad.o: .rel.text in bad.o defines relocations relative to a non-existing section with index=77
shdr .rel.text entsize 4|1|Fatal error 118: bad.o: Malformatted ELF .rel.text section in bad.o
shdr .comment type 5|0|Warning 48: bad.o: ELF section header type 5 in bad.o is not needed in relocatable objects
sym f name 0x7ffff|1|Fatal error 127: bad.o: ELF symbol name has illegal offset 0x7ffff in bad.o
sym f shndx 0x50|1|Fatal error 53: bad.o: Symbol f, defined in bad.o, has an invalid reference to a non-existing section with index=80
sym f info 0x17|1|Error 54: bad.o: Illegal symbol type 7 for f in bad.o
sym f info 0x52|1|Error 55: bad.o: Symbol f has illegal binding type 5 in bad.o
sym obj.s shndx 1|0|
samename gd f|1|Error 56: bad.o: Symbol f in bad.o is multiply defined
rel .rel.text 0 offset 0xfffffff0|1|Fatal error 118: bad.o: Malformatted ELF .rel.text section in bad.o
rel .rel.text 0 offset +8|1|Fatal error 118: bad.o: Malformatted ELF .rel.text section in bad.o
rel .rel.text 0 info 0x7fff01|1|Fatal error 118: bad.o: Malformatted ELF .rel.text section in bad.o
rel .rel.text 1 info 0x5ce|1|Error 143: bad.o (.text+0x6): ELF relocation type 206 is not supported
CASES

sweep elf64x86 good64.o <<'CASES'
truncate 50|1|Fatal error 11: bad.o: File format not recognized
truncate 70|1|Fatal error 44: bad.o: ELF section header #
ehdr e_type 7|1|Fatal error 41: bad.o (elf64x86): Illegal format / file corrupted
ehdr e_shstrndx 99|1|Fatal error 43: bad.o: Invalid ELF section header index (99) in bad.o
ehdr e_shoff 0xfffffffffffffff0|1|Fatal error 44: bad.o: ELF section header #
ehdr e_shoff 0x100000000|1|Fatal error 44: bad.o: ELF section header #
ehdr e_shnum 0|1|Fatal error 44: bad.o: ELF section header #0 has illegal offset in bad.o
ehdr e_phnum 1|0|Warning 47: bad.o: ELF program header table in bad.o was ignored
shdr .shstrtab type 1|1|Error 45: bad.o: ELF section header string table has illegal type in bad.o
shdr .shstrtab offset 0x100000000|1|Error 46: bad.o: ELF section header string table has illegal offset in bad.o
shdr .shstrtab size 4|1|Error 46: bad.o: ELF section header string table has illegal offset in bad.o
shdr .text offset 0x7fffff00|1|Fatal error 49: bad.o: Illegal section offset for .text in bad.o
shdr .text size 0x100000000|1|Fatal error 49: bad.o: Illegal section offset for .text in bad.o
shdr .symtab size 0x100000|1|Fatal error 51: bad.o: ELF symbol table has illegal offset in bad.o
shdr .symtab entsize 16|1|Fatal error 118: bad.o: Malformatted ELF symbol section in bad.o
shdr .rela.text link 1|1|Fatal error 50: bad.o: ELF symbol table has illegal type in bad.o
shdr .strtab offset 0x7fffff00|1|Fatal error 51: bad.o: ELF string table has illegal offset in bad.o
shdr .rela.text offset 0x7fffff00|1|Fatal error 51: bad.o: ELF reloc table has illegal offset in bad.o
shdr .rela.text info 77|1|Fatal error 52: bad.o: .rela.text in bad.o defines relocations relative to a non-existing section with index=77
shdr .rela.text entsize 16|1|Fatal error 118: bad.o: Malformatted ELF .rela.text section in bad.o
sym f name 0x7ffff|1|Fatal error 127: bad.o: ELF symbol name has illegal offset 0x7ffff in bad.o
sym f shndx 0x50|1|Fatal error 53: bad.o: Symbol f, defined in bad.o, has an invalid reference to a non-existing section with index=80
sym f shndx 0xffff|1|Fatal error 53: bad.o: Symbol f, defined in bad.o, has an invalid reference to a non-existing section with index=65535
sym f info 0x52|1|Error 55: bad.o: Symbol f has illegal binding type 5 in bad.o
samename gd f|1|Error 56: bad.o: Symbol f in bad.o is multiply defined
rel .rela.text 0 offset 0x100000000|1|Fatal error 118: bad.o: Malformatted ELF .rela.text section in bad.o
rel .rela.text 0 info 0x7fff00000001|1|Fatal error 118: bad.o: Malformatted ELF .rela.text section in bad.o
rel .rela.text 1 info 0x5ce|1|Error 143: bad.o (.text+0x6): ELF relocation type 1486 is not supported
CASES

# A .stab section whose unit header announces more entries than it holds.
cat > stab.s <<'ASM'
    .text
    .globl main
main:
    .stabs "t.c",100,0,0,main
    .stabs "main:F1",36,0,0,main
    ret
ASM
i686-linux-gnu-as --32 stab.s -o stab.o
"$QUARN" -b elf32i386 -r stab.o -o out.o
off=$($MANGLE stab.o - sectionoffset .stab)
$MANGLE stab.o bad.o bytes $((off + 6)) 3200
set +e
"$QUARN" -b elf32i386 -r bad.o -o out.o 2> msg.txt
rc=$?
set -e
grep -qF "Fatal error 118: bad.o: Malformatted ELF stab section in bad.o" msg.txt && [ $rc = 1 ] ||
    { fail ".stab with too many entries: status $rc"; cat msg.txt; }
finish
