#!/usr/bin/env bash
# OVERLAY, INCLUDE, INSERT and NOCROSSREFS/NOCROSSREFS_TO. The overlays and included
# scripts are linked by quarn (rawbin1, ELF) and by GNU ld, and the images
# and section addresses must be the same; the code holds the addresses of
# the __load_start_/__load_stop_ symbols and of `.` behind an overlay, so
# those are compared too. The broken scripts and forbidden references must
# give their messages, at the lines where they are.
set -euo pipefail
: "${QUARN:?}" "${TESTTMP:?}"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"

AS=m68k-linux-gnu-as
LD=m68k-linux-gnu-ld
need $AS $LD m68k-linux-gnu-readelf

# Three overlay sections of different sizes and alignments (the largest
# is not the last), code that refers to one of them, and a second file
# whose .ov2 refers back to the code.
cat >a.s <<'ASM'
	.text
	.globl _start
_start:	move.l #__load_start_ov1,%d0
	move.l #__load_stop_ov2,%d1
	move.l #__load_start_ov3,%d2
	move.l #behind,%d3
	move.l #ovl2fn,%d4
	rts
	.section .ov1,"ax"
ovl1fn:	move.l #ovl2fn,%d0
	.long 1,2,3
	.section .ov3,"ax"
	.byte 0x33
	.data
	.long 0xdddd
ASM
cat >c.s <<'ASM'
	.section .ov2,"ax"
	.balign 4
	.globl ovl2fn
ovl2fn:	jmp _start
	.long 0x22,0x23,0x24,0x25,0x26,0x27
ASM
$AS -o a.o a.s
$AS -o c.o c.s

# The symbols an overlay would define, for the links without one.
syms="-defsym __load_start_ov1=0 -defsym __load_stop_ov2=0 -defsym __load_start_ov3=0 -defsym behind=0"

# compare NAME [OPTIONS]: links NAME.ld both ways and compares the raw
# images and the ELF section headers (addresses, load addresses, sizes).
compare() {
    local name=$1; shift
    run_quarn -b rawbin1 "$@" -T "$name.ld" -o "$name.q" a.o c.o
    if [ "$status" -ne 0 ] || [ -s err ]; then
        fail "$name: quarn reported:"; show_err; return
    fi
    $LD --oformat binary "$@" -T "$name.ld" -o "$name.g" a.o c.o
    cmp -s "$name.q" "$name.g" ||
        fail "$name: images differ (quarn $(stat -c %s "$name.q") bytes, GNU ld $(stat -c %s "$name.g") bytes)"
    run_quarn -b elf32m68k "$@" -T "$name.ld" -o "$name.qe" a.o c.o
    $LD "$@" -T "$name.ld" -o "$name.ge" a.o c.o 2>/dev/null
    # name, address, load address (the segment's), size of each section
    local q g
    q=$(m68k-linux-gnu-objdump -h "$name.qe" | awk '/^ +[0-9]+ /{print $2, $3, $4, $5}')
    g=$(m68k-linux-gnu-objdump -h "$name.ge" | awk '/^ +[0-9]+ /{print $2, $3, $4, $5}')
    [ "$q" = "$g" ] || { fail "$name: sections differ:"; diff <(echo "$g") <(echo "$q") | sed 's/^/    /' || true; }
}

# An overlay at a given address, loaded at a given address; a fill for one
# section and one for the rest; `.` continues behind the largest section.
cat >at.ld <<'LD'
SECTIONS {
  . = 0x1000;
  .text : { *(.text) }
  OVERLAY 0x4000 : AT (0x2000)
  {
    .ov1 { *(.ov1) }
    .ov2 { *(.ov2) } =0x5a5a
    .ov3 { *(.ov3) }
  } =0x7777
  behind = .;
  .data : { *(.data) }
  /DISCARD/ : { *(*) }
}
LD
compare at

# No start address: the overlay begins at `.`; its regions come from
# behind the braces, the load addresses follow each other in the load
# region, and what comes behind continues there.
cat >regions.ld <<'LD'
MEMORY {
  rom : ORIGIN = 0x10000, LENGTH = 0x1000
  ram : ORIGIN = 0x20000, LENGTH = 0x1000
}
SECTIONS {
  .text : { *(.text) } > rom
  OVERLAY : {
    .ov1 { *(.ov1) }
    .ov2 { *(.ov2) }
    .ov3 { *(.ov3) }
  } > ram AT> rom
  behind = .;
  .data : { *(.data) } > ram AT> rom
  /DISCARD/ : { *(*) }
}
LD
compare regions

# INCLUDE at the top level, inside SECTIONS and inside an output section;
# an included file that includes another, found through -L.
mkdir -p inc
cat >inc/memory.ld <<'LD'
/* the board's memory */
MEMORY
{
  INCLUDE region.ld
}
LD
echo 'rom : ORIGIN = 0x8000, LENGTH = 0x1000' >inc/region.ld
printf '  .data : {\n    *(.data)\n  } > rom\n' >inc/data.ld
printf 'LONG(0x12345678)\n*(.ov3)\n' >inc/contents.ld
cat >include.ld <<'LD'
INCLUDE memory.ld
SECTIONS {
  .text : { *(.text) INCLUDE "contents.ld" *(.ov1) } > rom
  INCLUDE data.ld
  .ov2 : { *(.ov2) } > rom
  behind = .; __load_start_ov1 = 1; __load_stop_ov2 = 2; __load_start_ov3 = 3;
  /DISCARD/ : { *(*) }
}
LD
compare include -L inc

# INSERT: the overlay goes into the built-in script behind .text or in
# front of .data. The built-in scripts of quarn and GNU ld differ, so
# what is compared is the place in the order of the sections and the
# overlay's own addresses.
for where in "AFTER .text" "BEFORE .data"; do
    printf 'SECTIONS {\n  OVERLAY 0x80000 : AT (0x90000) {\n    .ov1 { *(.ov1) }\n    .ov2 { *(.ov2) }\n    .ov3 { *(.ov3) }\n  }\n  behind = .;\n}\nINSERT %s;\n' "$where" >insert.ld
    run_quarn -b elf32m68k -T insert.ld -o insert.q a.o c.o
    expect_status "INSERT $where" 0
    $LD -T insert.ld -o insert.g a.o c.o 2>/dev/null
    q=$(m68k-linux-gnu-objdump -h insert.q | awk '/^ +[0-9]+ /{ s = s $2 (($2 ~ /^.ov/) ? " " $4 " " $5 : "") "; " } END { print s }')
    g=$(m68k-linux-gnu-objdump -h insert.g | awk '/^ +[0-9]+ /{ s = s $2 (($2 ~ /^.ov/) ? " " $4 " " $5 : "") "; " } END { print s }')
    [ "$q" = "$g" ] || fail "INSERT $where: sections (quarn) $q, (GNU ld) $g"
done

# A section named .INSERTED and INSERT in a comment make no INSERT: the
# script stays the whole layout.
printf 'SECTIONS { . = 0x1000; .text : { *(.text) } .INSERTED : { *(.ov*) } .data : { *(.data) } /DISCARD/ : { *(*) } }\n/* INSERT AFTER .text */\n' >noinsert.ld
run_quarn -b elf32m68k -T noinsert.ld -o noinsert.q $syms a.o c.o
expect_status "no INSERT" 0
q=$(m68k-linux-gnu-objdump -h noinsert.q | awk '/^ +[0-9]+ /{ printf "%s ", $2 }')
[ "$q" = ".text .INSERTED .data " ] || fail "no INSERT: sections $q, expected .text .INSERTED .data"

# Broken scripts. Every message names its file and line; lines behind an
# OVERLAY or INCLUDE keep their numbers.
err_case() { # NAME STATUS LINE: links NAME.ld, expects STATUS and LINE among the messages
    run_quarn -b rawbin1 -L inc -T "$1.ld" -o "$1.out" a.o c.o
    expect_status "$1" "$2"
    expect_err_has "$1" "$3"
}
echo 'INCLUDE nothere.ld' >missing.ld
err_case missing 1 "Fatal error 180: missing.ld line 1: INCLUDE: file nothere.ld not found."
printf 'SECTIONS {\n  INCLUDE loop2.ld\n}\n' >loop1.ld
printf '/* comes back */\n\n  INCLUDE loop1.ld\n' >loop2.ld
err_case loop1 1 "Fatal error 181: loop2.ld line 3: INCLUDE: loop1.ld includes itself."
printf 'SECTIONS { .text : { *(.text) } }\nINCLUDE self.ld\n' >self.ld
err_case self 1 "Fatal error 181: self.ld line 2: INCLUDE: self.ld includes itself."
printf 'SECTIONS { .text : { *(.text) } }\nINCLUDE ;\n' >noname.ld
err_case noname 1 "Fatal error 182: noname.ld line 2: INCLUDE: a file name expected."
printf 'SECTIONS {\n  OVERLAY 0x4000 : AT (0x2000)\n  .ov1 { *(.ov1) }\n}\n' >nobrace.ld
err_case nobrace 1 "Fatal error 182: nobrace.ld line 3: OVERLAY: \`{' expected."
printf 'SECTIONS {\n  OVERLAY 0x4000 : {\n    .ov1 *(.ov1)\n  }\n}\n' >nobody.ld
err_case nobody 1 "Fatal error 182: nobody.ld line 3: OVERLAY: \`{' expected."
# Messages about an included file name it and its own line, two deep and
# back out: behind an INCLUDE (on its line, or one spread over two lines)
# the including file's lines count on; inside an output section too.
mkdir -p inc/sub
printf 'SECTIONS {\n  .text : { *(.text) }\n  INCLUDE mid.ld\n  .data : { *(.data) } > outerbad\n  INCLUDE\n    sub/last.ld .bss : { *(.bss) } > lastbad\n}\n' >nested.ld
printf '/* mid */\n  INCLUDE sub/inner.ld\n  .rodata : { *(.rodata) } > midbad\n' >inc/mid.ld
printf '/* inner\n   comment */\n  .ov1 : { *(.ov1) } > innerbad\n  .ov2 : { *(.ov2) } :nophdr\n' >inc/sub/inner.ld
printf '\n\n/* last */ .ov3 : { *(.ov3) } > thirdbad\n' >inc/sub/last.ld
run_quarn -b rawbin1 -L inc -T nested.ld -o nested.out a.o c.o
expect_status "nested INCLUDE" 1
grep '^Error [17]' err >script.err || true
expect_text "nested INCLUDE" script.err "Error 70: inc/sub/inner.ld line 3: Unknown memory region <innerbad>.
Error 111: inc/sub/inner.ld line 4: Unknown PHDR: <nophdr>.
Error 70: inc/mid.ld line 3: Unknown memory region <midbad>.
Error 70: nested.ld line 4: Unknown memory region <outerbad>.
Error 70: inc/sub/last.ld line 3: Unknown memory region <thirdbad>.
Error 70: nested.ld line 6: Unknown memory region <lastbad>.
Error 70: inc/sub/inner.ld line 3: Unknown memory region <innerbad>.
Error 111: inc/sub/inner.ld line 4: Unknown PHDR: <nophdr>.
Error 70: inc/mid.ld line 3: Unknown memory region <midbad>.
Error 70: nested.ld line 4: Unknown memory region <outerbad>.
Error 70: inc/sub/last.ld line 3: Unknown memory region <thirdbad>.
Error 70: nested.ld line 6: Unknown memory region <lastbad>.
"
printf 'SECTIONS {\n  .text : {\n    *(.text)\n    INCLUDE open.ld\n  }\n}\n' >opencomment.ld
printf '*(.ov1)\n\n  /* never closed\n' >inc/open.ld
err_case opencomment 1 "Error 167: inc/open.ld line 3: Comment not closed before the end of the script."
printf 'SECTIONS { .x : { *(.ov1) } }\nINSERT AFTER .nothing\n' >inswhere.ld
err_case inswhere 1 "Fatal error 185: inswhere.ld line 2: INSERT: output section .nothing is not in the built-in script."
printf 'SECTIONS { .x : { *(.ov1) } }\n\nINSERT .text\n' >inshow.ld
err_case inshow 1 "Fatal error 182: inshow.ld line 3: INSERT: AFTER or BEFORE expected."
# `.` set between the output sections (an overlay's end does that) may
# leave the region; a section placed there may not.
printf 'MEMORY { ram : ORIGIN = 0x1000, LENGTH = 0x1000 }\nSECTIONS {\n .a : { *(.text) } > ram\n . = 0x8000;\n .b : { *(.data) } > ram\n}\n' >outside.ld
err_case outside 1 "Fatal error 63: Predefined limits of destination memory region ram for section .b were exceeded (0x8000)."
cat >lines.ld <<'LD'
INCLUDE memory.ld
SECTIONS {
  .text : { *(.text) } > rom
  OVERLAY : {
    .ov1 { *(.ov1) }
    .ov2 { *(.ov2) }
  } > rom
  .data : { *(.data) } > nowhere
}
LD
err_case lines 1 "Error 70: lines.ld line 8: Unknown memory region <nowhere>."

# Forbidden references: from the file and section that make them, to the
# symbol (or, for a reference to a section, the file and section) in the
# output section they reach.
cat >cross.ld <<'LD'
SECTIONS {
  . = 0x1000;
  .text : { *(.text) }
  OVERLAY 0x4000 : NOCROSSREFS AT (0x2000) {
    .ov1 { *(.ov1) }
    .ov2 { *(.ov2) }
    .ov3 { *(.ov3) }
  }
  behind = .;
  .data : { *(.data) }
  /DISCARD/ : { *(*) }
}
LD
run_quarn -b rawbin1 -T cross.ld -o cross.out a.o c.o
expect_status "OVERLAY NOCROSSREFS" 1
expect_err "OVERLAY NOCROSSREFS" "Error 184: a.o (.ov1+0x2): prohibited cross reference from .ov1 to ovl2fn in .ov2.
"
# The same by the command; NOCROSSREFS_TO forbids one direction only: .ov2
# refers to .text, which is allowed, .text to .ov2 is not. (No overlay
# here: its symbols are given.)
syms="-defsym __load_start_ov1=0 -defsym __load_stop_ov2=0 -defsym __load_start_ov3=0 -defsym behind=0"
for rule in "NOCROSSREFS(.ov1 .text .ov2)" "NOCROSSREFS_TO(.ov2 .text)" "NOCROSSREFS_TO(.text, .ov1)"; do
    printf 'SECTIONS { . = 0x1000; .text : { *(.text) } .ov1 : { *(.ov1) } .ov2 : { *(.ov2) }\n  .data : { *(.data) } /DISCARD/ : { *(*) } }\n%s\n' "$rule" >rule.ld
    run_quarn -b rawbin1 -T rule.ld -o rule.out a.o c.o $syms
    case $rule in
        NOCROSSREFS\(*)
            expect_status "$rule" 1
            expect_err "$rule" "Error 184: a.o (.text+0x1a): prohibited cross reference from .text to ovl2fn in .ov2.
Error 184: a.o (.ov1+0x2): prohibited cross reference from .ov1 to ovl2fn in .ov2.
Error 184: c.o (.ov2+0x2): prohibited cross reference from .ov2 to _start in .text.
" ;;
        *.ov2*)
            expect_status "$rule" 1
            expect_err "$rule" "Error 184: a.o (.text+0x1a): prohibited cross reference from .text to ovl2fn in .ov2.
" ;;
        *)
            expect_status "$rule" 0
            expect_err "$rule" "" ;;
    esac
    # GNU ld refuses and accepts the same links.
    gnu=0; $LD -T rule.ld -o rule.g a.o c.o $syms 2>/dev/null || gnu=1
    [ "$gnu" -eq "$status" ] || fail "$rule: GNU ld exit status $gnu, quarn $status"
done
printf 'SECTIONS { .text : { *(.text) *(.ov*) *(.data) } }\nNOCROSSREFS_TO(.text)\n' >toone.ld
err_case toone 1 "Error 183: toone.ld line 2: NOCROSSREFS_TO needs the section referred to and at least one section referring to it."

finish "overlays, includes and cross references as GNU ld has them"
