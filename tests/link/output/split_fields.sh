#!/bin/bash
# Values split over several bit fields, linked by quarn and by GNU ld from
# the same cross-assembled objects and script: PowerPC lis/addi and lwz
# with @ha/@l of addresses with and without a carry out of bit 15, and ARM
# Thumb bl pairs forward and backward over more than 2 MB. The code
# sections must come out byte for byte the same.
set -euo pipefail
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"
source "$SRCDIR/tests/link/lib/common.bash"

# same_section WHAT PREFIX SECTION: quarn's and GNU ld's SECTION agree.
same_section() {
    "$2objcopy" -O binary -j "$3" gnu gnu.bin
    "$2objcopy" -O binary -j "$3" q q.bin
    [ -s gnu.bin ] || fail "$1: GNU ld output has no $3"
    if ! cmp -s gnu.bin q.bin; then
        fail "$1: $3 differs from GNU ld"
        "$2objdump" -d -j "$3" gnu | tail -n +7
        "$2objdump" -d -j "$3" q | tail -n +7
    fi
}

# link_both WHAT PREFIX FORMAT: a.s and b.s, linked under l.ld by GNU ld
# into gnu and by quarn into q, which must succeed without a message.
link_both() {
    "$2as" a.s -o a.o
    "$2as" b.s -o b.o
    "$2ld" -T l.ld a.o b.o -o gnu
    set +e
    "$QUARN" -b "$3" -T l.ld a.o b.o -o q 2>err
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "$1 link: status $status: $(cat err)"
    [ ! -s err ] || fail "$1 link: messages: $(cat err)"
}

# ---------------------------------------------------------------- PowerPC
cat > a.s <<'EOF'
	.text
	.globl _start
_start:
	lis 3,var@ha
	addi 3,3,var@l
	lis 4,var2@ha
	lwz 4,var2@l(4)
	lis 5,low@ha
	addi 5,5,low@l
	lis 6,var@h
	ori 6,6,var@l
	bl sub
	b .
EOF
cat > b.s <<'EOF'
	.text
	.globl sub
sub:	blr
	.data
	.globl low
low:	.long 0
	.space 0x7ff4
	.globl var
var:	.long 1
	.globl var2
var2:	.long 2
EOF
cat > l.ld <<'EOF'
SECTIONS {
  .text 0x10000000 : { *(.text) }
  .data 0x12340008 : { *(.data) *(.bss) }
}
EOF
link_both PowerPC powerpc-linux-gnu- elf32ppcbe
same_section "PowerPC @ha/@l" powerpc-linux-gnu- .text
# The carry case is really exercised: var lies at 0x12348000.
powerpc-linux-gnu-nm q | grep '^12348000 D var$' >/dev/null || fail "PowerPC: var not at 0x12348000"

# ---------------------------------------------------------------- ARM Thumb
cat > a.s <<'EOF'
	.syntax unified
	.thumb
	.arch armv4t
	.text
	.globl _start
	.thumb_func
_start:
	bl far
	bl near
	bl top
	b .
EOF
cat > b.s <<'EOF'
	.syntax unified
	.thumb
	.arch armv4t
	.text
	.globl near
	.thumb_func
near:	bx lr
	.section .far,"ax"
	.globl far
	.thumb_func
far:	bx lr
	.section .top,"ax"
	.globl top
	.thumb_func
top:	bx lr
EOF
cat > l.ld <<'EOF'
SECTIONS {
  .far 0x8000 : { *(.far) }
  .text 0x280000 : { *(.text) }
  .top 0x3a3456 : { *(.top) }
  .data : { *(.data) *(.bss) }
}
EOF
link_both ARM arm-linux-gnueabi- elf32armle
same_section "Thumb bl pairs" arm-linux-gnueabi- .text

finish
