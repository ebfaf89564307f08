# Statements outside SECTIONS and forward references, compared with GNU ld:
# each script links the same objects with both linkers and the named
# symbols must have GNU ld's values. Then the errors: a failing ASSERT
# outside SECTIONS, three numbers in a row, an unclosed comment, a -defsym
# without '='.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need m68k-linux-gnu-as m68k-linux-gnu-ld m68k-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >a.s <<'ASM'
	.text
	.globl _start, start2
_start:	move.l #__stack,%d0
	move.l #_sidata,%d1
start2:	rts
	.data
	.long 1, 2, 3
ASM
m68k-linux-gnu-as a.s -o a.o

# value NAME FILE: the symbol's value in FILE's symbol table, or "none"
value() { m68k-linux-gnu-readelf -sW "$2" | awk -v n="$1" '$8 == n {v = $2} END {print v ? v : "none"}'; }

# name | options | script | symbols compared | options behind -T
while IFS='|' read -r name opts script syms later; do
    printf '%b\n' "$script" >"$name.ld"
    m68k-linux-gnu-ld --no-warn-rwx-segments $opts -T "$name.ld" $later -o "$name.gnu" a.o 2>"$name.gnuerr" || die "$name: GNU ld refuses it"
    run_quarn -b elf32m68k $opts -T "$name.ld" $later -o "$name" a.o
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    for s in $syms; do
        q=$(value "$s" "$name") g=$(value "$s" "$name.gnu")
        [ "$q" = "$g" ] || fail "$name: $s is $q, GNU ld $g"
    done
done <<'CASES'
forward-loadaddr||MEMORY { FLASH : ORIGIN = 0x1000, LENGTH = 0x1000\n RAM : ORIGIN = 0x8000, LENGTH = 0x1000 }\nPROVIDE(__stack = ORIGIN(RAM) + LENGTH(RAM));\nSECTIONS {\n .text : { *(.text) } >FLASH\n _sidata = LOADADDR(.data);\n _dsize = SIZEOF(.data);\n .data : { *(.data) } >RAM AT> FLASH\n}|_sidata _dsize __stack
toplevel-forward||PROVIDE(__stack = 0); PROVIDE(_sidata = 0);\nlate = _edata + 4;\nalias = start2;\nSECTIONS {\n .text 0x1000 : { *(.text) }\n .data 0x2000 : { *(.data) _edata = .; }\n}\nafter = ADDR(.data) + SIZEOF(.data);|late alias after _edata
provide-after-assignment||_sidata = 0;\nfoo = 0x10;\nPROVIDE(foo = nowhere);\nPROVIDE(__stack = 0x9000);\nsp = __stack - 4;\nSECTIONS { .text 0x1000 : { *(.text) } .data : { *(.data) } }|foo sp __stack
defsym|-defsym base=0x3000 -defsym __stack=start2+2|SECTIONS { .text base : { *(.text) } .data : { *(.data) } }\n_sidata = base;|base __stack _sidata
defsym-behind-script|-defsym early=0x10|x = DEFINED(late) ? late : 0x4000;\ny = early;\nSECTIONS { .text x : { *(.text) } .data : { *(.data) } }\n_sidata = ADDR(.text); __stack = 0;|late x y _sidata|-defsym late=0x2000
reassigned||x = 1;\nx = x + 1;\nSECTIONS { .text 0x1000 : { *(.text) } x += 0x10; }\n_sidata = x;\nPROVIDE(__stack = 0);|x _sidata
CASES

# name | options | script | message
while IFS='|' read -r name opts script msg; do
    printf '%b\n' "$script" >"$name.ld"
    run_quarn -b elf32m68k $opts -T "$name.ld" -o "$name" a.o
    expect_status "$name" 1
    expect_err_has "$name" "$msg"
    no_file "$name" "$name"
done <<'CASES'
assert-outside||PROVIDE(__stack = 0); _sidata = 0;\nSECTIONS { .text 0x1000 : { *(.text) } }\nASSERT(SIZEOF(.text) > 0x100, "text too small");|Fatal error 73: assert-outside.ld line 3: Assertion failed: text too small.
assert-forward||PROVIDE(__stack = 0); _sidata = 0;\nASSERT(end_of_text < 0x1000, "seen before it is set");\nSECTIONS { .text 0x1000 : { *(.text) end_of_text = .; } }|Fatal error 73: assert-forward.ld line 2: Assertion failed: seen before it is set.
numbers|| __stack = 0; _sidata = 0;\nSECTIONS {\n . = 1 2 3;\n .text : { *(.text) } }|Error 66: numbers.ld line 3: ';' expected.
open-comment||__stack = 0; _sidata = 0;\nSECTIONS { .text : { *(.text) } }\n/* never closed\nx = 1;|Error 167: open-comment.ld line 3: Comment not closed before the end of the script.
defsym-no-value|-defsym __stack|SECTIONS { .text : { *(.text) } }|Fatal error 168: -defsym __stack: symbol=expression expected.
CASES
finish
