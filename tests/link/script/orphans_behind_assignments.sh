# An orphan follows the output section of its kind behind the symbol
# assignments that follow that section, but in front of an assignment to
# `.` that leads to the next output section, and in front of the next
# section itself, as GNU ld inserts it. Section addresses and symbol values
# are compared with GNU ld's for each script.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need i686-linux-gnu-as i686-linux-gnu-ld i686-linux-gnu-readelf
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >a.s <<'ASM'
	.text
	.globl _start
_start:	.long 1, 2
	.section .rodata, "a"
	.long 3, 4, 5
	.data
	.long 6
ASM
i686-linux-gnu-as a.s -o a.o

# layout FILE: the allocated sections' names and addresses, then the global symbols' values
layout() {
    i686-linux-gnu-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$7 ~ /A/ { print $1, $3, $5 }'
    i686-linux-gnu-readelf -sW "$1" | awk '$5 == "GLOBAL" { print $8, $2 }' | sort
}

# name | SECTIONS body (.rodata is an orphan in each)
while IFS='|' read -r name body; do
    printf 'SECTIONS {\n%s\n /DISCARD/ : { *(.note.GNU-stack) }\n}\n' "$body" >$name.ld
    run_quarn -b elf32i386 -T $name.ld -o $name a.o
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    i686-linux-gnu-ld -T $name.ld -o $name.gnu a.o
    [ "$(layout $name)" = "$(layout $name.gnu)" ] ||
        fail "$name: layout differs from GNU ld's: $(diff <(layout $name.gnu) <(layout $name) | tr '\n' ' ')"
done <<'CASES'
behind-symbols| . = 0x1000; .text : { *(.text) } _etext = .; etext_plus = . + 4; .data 0x3000 : { *(.data) } _end = .;
before-dot| . = 0x1000; .text : { *(.text) } _etext = .; . = ALIGN(0x100); _sdata = .; .data : { *(.data) }
at-the-end| . = 0x1000; .text : { *(.text) } _etext = .;
CASES

finish "orphans are placed where GNU ld inserts them"
