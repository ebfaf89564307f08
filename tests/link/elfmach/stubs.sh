# Branch stubs: calls 64 MB away and calls between ARM and Thumb code on
# ARMv4T (no BLX) go through veneers, and PowerPC b/bl beyond 32 MB
# through long-branch stubs, also where the stubs themselves push code out
# of reach. Each program is linked by quarn and by GNU ld
# under prog/stub.ld and must return 42 from both under qemu-user; the map
# lists each stub once however many calls share it; the output is the same
# from run to run; a -r output keeps its calls and gets its stubs when
# linked. Calls no stub can serve are errors naming the call.
source "$SRCDIR/tests/link/elfmach/lib.bash"
need arm-linux-gnueabi-gcc arm-linux-gnueabi-as arm-linux-gnueabi-ld qemu-arm
need powerpc-linux-gnu-gcc powerpc-linux-gnu-ld qemu-ppc

# stub_program NAME GCC LD QEMU START-CFLAGS MAIN-CFLAGS OTHER-CFLAGS
stub_program() {
    local name=$1 gcc=$2 ld=$3 qemu=$4 start=$5 mainf=$6 other=$7
    local d="$TESTTMP/$name"
    mkdir -p "$d"
    # shellcheck disable=SC2086
    {
        $gcc "${CFLAGS_COMMON[@]}" $start -c "$PROG/stub_start_$FAMILY.c" -o "$d/start.o"
        $gcc "${CFLAGS_COMMON[@]}" $mainf -c "$PROG/stub_main.c" -o "$d/main.o"
        $gcc "${CFLAGS_COMMON[@]}" $mainf -c "$PROG/stub_far_a.c" -o "$d/far_a.o"
        $gcc "${CFLAGS_COMMON[@]}" $other -c "$PROG/stub_far_b.c" -o "$d/far_b.o"
    }
    local objs=("$d/start.o" "$d/main.o" "$d/far_a.o" "$d/far_b.o")
    QEMU=$qemu
    $ld -T "$PROG/stub.ld" -o "$d/gnu" "${objs[@]}"
    quarn_link "$d/quarn" -T "$PROG/stub.ld" -M "${objs[@]}" >"$d/map"
    same_run "$d/gnu" "$d/quarn"
    expect_line "$d/quarn.out" "exit status 42"
    # one stub to far_a for both calls from .text, one back from .far
    [ "$(grep -c ' to far_a = ' "$d/map")" = 1 ] || die "$name: far_a has not one stub: $(cat "$d/map")"
    grep -q ' to back = ' "$d/map" || die "$name: the call back from .far has no stub listed"
    quarn_link "$d/again" -T "$PROG/stub.ld" "${objs[@]}"
    cmp -s "$d/quarn" "$d/again" || die "$name: two links differ"
    # -r makes no stubs; the final link does
    quarn_link "$d/part.o" -r "$d/main.o" "$d/far_a.o" "$d/far_b.o"
    ! grep -q "Branch stubs" "$d/part.o.err" || die "$name: -r made stubs"
    quarn_link "$d/quarn-r" -T "$PROG/stub.ld" "$d/start.o" "$d/part.o"
    run "$d/quarn-r"
    expect_line "$d/quarn-r.out" "exit status 42"
}

# check_marks DIR: every ARM veneer in DIR/map carries the mapping symbols
# of its code ($a ARM, $t Thumb, $d the literal), so that disassemblers
# read it right, and the veneers are named as GNU ld names its own.
check_marks() {
    local d=$1 addr kind rest want off sym at f
    for f in gnu quarn; do
        arm-linux-gnueabi-readelf -sW "$d/$f" | awk '$4 == "FUNC" && $5 == "LOCAL" && $8 ~ /^__/ { print $8 }' |
            sort >"$d/$f.veneers"
    done
    [ -s "$d/quarn.veneers" ] && diff -u "$d/gnu.veneers" "$d/quarn.veneers" >&2 ||
        die "$d: the veneers are not named as GNU ld's"
    arm-linux-gnueabi-readelf -sW "$d/quarn" | awk '$8 ~ /^\$[atd]$/ { print $2, $8 }' >"$d/marks"
    while read -r addr kind rest; do
        case "$kind $rest" in
        "arm ldr pc "*) want='0 $a 4 $d' ;;
        "arm ldr/bx "*) want='0 $a 8 $d' ;;
        "thumb ldr.w pc "*) want='0 $t 4 $d' ;;
        "thumb bx pc "*) want='0 $t 4 $a 12 $d' ;;
        *) die "$d: unknown veneer in the map: $addr $kind $rest" ;;
        esac
        # shellcheck disable=SC2086
        set -- $want
        while [ $# -gt 0 ]; do
            off=$1 sym=$2
            shift 2
            at=$(printf '%08x' $((0x$addr + off)))
            grep -qxF "$at $sym" "$d/marks" || die "$d: the veneer at $addr has no $sym at $at"
        done
    done < <(sed -n '/^Branch stubs:/,/^$/{/^  [0-9a-f]/p}' "$d/map")
}

FAMILY=arm FORMAT=elf32armle TRIPLE=arm-linux-gnueabi
A=arm-linux-gnueabi-gcc L=arm-linux-gnueabi-ld
# name | main.c, far_a.c | far_b.c, near_c (the other instruction set on ARMv4T)
while IFS='|' read -r name mainf other; do
    [ -n "$name" ] || continue
    stub_program "$name" $A $L qemu-arm "-march=armv4t -marm" "$mainf" "$other"
done <<'CASES'
v4t-arm-calls-thumb|-march=armv4t -marm|-march=armv4t -mthumb
v4t-thumb-calls-arm|-march=armv4t -mthumb|-march=armv4t -marm
v7-thumb2|-march=armv7-a -mthumb|-march=armv7-a -mthumb
v7-arm|-march=armv7-a -marm|-march=armv7-a -marm
CASES
for c in v4t-arm-calls-thumb v4t-thumb-calls-arm v7-thumb2 v7-arm; do
    check_marks "$TESTTMP/$c"
done
# ARMv4T Thumb veneers enter ARM code with bx pc; Thumb-2 ones are ldr.w pc.
grep -q 'thumb bx pc to far_a' "$TESTTMP/v4t-thumb-calls-arm/map" || die "v4t Thumb veneer is not the bx pc form"
grep -q 'thumb ldr.w pc to far_a' "$TESTTMP/v7-thumb2/map" || die "Thumb-2 veneer is not the ldr.w form"
grep -q 'arm ldr/bx to near_c' "$TESTTMP/v4t-arm-calls-thumb/map" || die "v4t ARM to Thumb veneer is not ldr/bx"

# Calls into the other instruction set in a -r link. On ARMv4T one within
# an output section gets no stub there: the call stays for the final link,
# which makes the veneer; calls between output sections stay in any case.
# A call kept relative to a section is written against the local function
# it goes to, as the assembler writes it, since a section symbol cannot say
# that the target is Thumb code: GNU ld linking quarn's -r output makes a
# working program too.
d="$TESTTMP/v4t-r"
mkdir -p "$d"
cat >"$d/local.s" <<'ASM'
	.syntax unified
	.text
	.globl _start
_start:	mov r0, #41
	bl tfn
	mov r7, #1
	svc #0
	.thumb
	.thumb_func
	.type tfn, %function
tfn:	adds r0, r0, #1
	bx lr
ASM
cat >"$d/caller.s" <<'ASM'
	.syntax unified
	.text
	.globl _start
_start:	mov r0, #40
	bl gfn
	mov r7, #1
	svc #0
ASM
cat >"$d/callee.s" <<'ASM'
	.syntax unified
	.thumb
	.text
	.globl gfn
	.thumb_func
	.type gfn, %function
gfn:	push {lr}
	adds r0, r0, #1
	bl afn
	pop {r1}
	bx r1
	.arm
	.type afn, %function
afn:	add r0, r0, #1
	bx lr
ASM
# ARM calls and a jump from .text to local Thumb functions in another
# output section (the second one not at its section's start)
cat >"$d/cross.s" <<'ASM'
	.syntax unified
	.text
	.globl _start
_start:	mov r0, #39
	bl tfn
	bl tfn2
	b tail
	.section .text.hot,"ax"
	.thumb
	.thumb_func
	.type tfn, %function
tfn:	adds r0, r0, #1
	bx lr
	.thumb_func
	.type tfn2, %function
tfn2:	adds r0, r0, #1
	bx lr
	.thumb_func
	.type tail, %function
tail:	adds r0, r0, #1
	movs r7, #1
	svc #0
ASM
for arch in armv4t armv7-a; do
    mkdir -p "$d/$arch"
    for f in local caller callee cross; do
        arm-linux-gnueabi-as -march=$arch "$d/$f.s" -o "$d/$arch/$f.o"
    done
done
QEMU=qemu-arm
# name | architecture | objects | the relocations the -r output must keep (type symbol)
while IFS='|' read -r name arch objs keep; do
    [ -n "$name" ] || continue
    e="$d/$arch"
    # shellcheck disable=SC2086
    (cd "$e" && arm-linux-gnueabi-ld -o "$name-gnu" $objs)
    # shellcheck disable=SC2086
    (cd "$e" && quarn_link "$name.o" -r $objs)
    eu-elflint --gnu-ld "$e/$name.o" >&2 || die "$name: the -r output is not valid ELF"
    arm-linux-gnueabi-readelf -rW "$e/$name.o" | awk '$3 ~ /^R_ARM_/ { print $3, $5 }' | sort >"$e/$name.kept"
    tr ',' '\n' <<<"$keep" | sort | diff -u - "$e/$name.kept" >&2 || die "$name ($arch): the -r output keeps other relocations"
    quarn_link "$e/$name" "$e/$name.o"
    same_run "$e/$name-gnu" "$e/$name"
    expect_line "$e/$name.out" "exit status 42"
    arm-linux-gnueabi-ld -o "$e/$name-gnu-r" "$e/$name.o"
    same_run "$e/$name-gnu" "$e/$name-gnu-r"
done <<'CASES'
local-thumb-label|armv4t|local.o|R_ARM_CALL tfn
global-both-ways|armv4t|caller.o callee.o|R_ARM_CALL gfn,R_ARM_THM_CALL afn
cross-section|armv4t|cross.o|R_ARM_CALL tfn,R_ARM_CALL tfn2,R_ARM_JUMP24 tail
cross-section|armv7-a|cross.o|R_ARM_CALL tfn,R_ARM_CALL tfn2,R_ARM_JUMP24 tail
CASES
# -x keeps the local functions that kept calls name, as GNU ld -r -x does
# (it drops the mapping symbols)
e="$d/armv4t"
quarn_link "$e/x.o" -r -x "$e/cross.o"
arm-linux-gnueabi-readelf -rW "$e/x.o" | awk '$3 ~ /^R_ARM_/ { print $3, $5 }' | sort | diff -u "$e/cross-section.kept" - >&2 ||
    die "-r -x: the kept calls do not name their functions"
quarn_link "$e/x" "$e/x.o"
arm-linux-gnueabi-ld -o "$e/x-gnu" "$e/x.o"
same_run "$e/cross-section-gnu" "$e/x"
same_run "$e/cross-section-gnu" "$e/x-gnu"

FAMILY=ppc FORMAT=elf32ppcbe TRIPLE=powerpc-linux-gnu
stub_program ppc powerpc-linux-gnu-gcc powerpc-linux-gnu-ld qemu-ppc "" "" ""

# Stubs that move code out of reach: near_b lies inside .text, behind the
# stub section and just within reach of the call to it; the call to far_c
# (another output section) needs a stub, which pushes near_b out of reach,
# so the layout is made again and near_b gets a stub too. Without the far
# call no stub is made. ARMv4T Thumb BL reaches 4 MB, PowerPC bl 32 MB.
d="$TESTTMP/relayout"
mkdir -p "$d"
cat >"$d/arm.s" <<'ASM'
	.syntax unified
	.thumb
	.section .text.a,"ax"
	.globl _start
	.thumb_func
_start:	movs r0, #0
	bl near_b
.ifdef FAR
	bl far_c
.else
	adds r0, #22
	nop
.endif
	movs r7, #1
	svc #0
	.section .text.b,"ax"
	.globl near_b
	.thumb_func
near_b:	adds r0, #20
	bx lr
	.section .far,"ax"
	.globl far_c
	.thumb_func
far_c:	adds r0, #22
	bx lr
	.comm buf,4,4
ASM
cat >"$d/ppc.s" <<'ASM'
	.section .text.a,"ax"
	.globl _start
_start:	li 3,0
	bl near_b
.ifdef FAR
	bl far_c
.else
	addi 3,3,22
.endif
	li 0,1
	sc
	.section .text.b,"ax"
	.globl near_b
near_b:	addi 3,3,20
	blr
	.section .far,"ax"
	.globl far_c
far_c:	addi 3,3,22
	blr
	.comm buf,4,4
ASM
# the space in front of near_b puts it 16 bytes within reach of its call
# (a message of the layout must be given once however often the output is
# laid out, as must the map's line for the common symbol)
printf 'ENTRY(_start)\nSECTIONS {\n  .text 0x10000 : { *(.text.a) *(.text) . = . + 0x3fffe6; *(.text.b) }\n  .far 0x2000000 : { *(.far) }\n  .bss : { *(.bss) *(COMMON) }\n}\n' >"$d/arm.ld"
printf 'ENTRY(_start)\nSECTIONS {\n  .text 0x10000000 : { *(.text.a) *(.text) . = . + 0x1ffffe0; *(.text.b) }\n  .far 0x18000000 : { *(.far) }\n  .bss : { *(.bss) *(COMMON) }\n}\n' >"$d/ppc.ld"
# machine | format | assembler | GNU ld | qemu | assembler flags
while IFS='|' read -r m FORMAT as ld QEMU asflags; do
    [ -n "$m" ] || continue
    for v in near far; do
        # shellcheck disable=SC2086
        $as $asflags $([ $v = far ] && echo --defsym FAR=1) "$d/$m.s" -o "$d/$m-$v.o"
        $ld -T "$d/$m.ld" -o "$d/$m-$v-gnu" "$d/$m-$v.o"
        quarn_link "$d/$m-$v" -T "$d/$m.ld" -M "$d/$m-$v.o" >"$d/$m-$v.map"
        same_run "$d/$m-$v-gnu" "$d/$m-$v"
        expect_line "$d/$m-$v.out" "exit status 42"
    done
    ! grep -q '^Branch stubs' "$d/$m-near.map" || die "$m: a stub for calls all within reach: $(cat "$d/$m-near.map")"
    stubs=$(sed -n '/^Branch stubs:/,/^$/{/^  [0-9a-f]/p}' "$d/$m-far.map")
    [ "$(echo "$stubs" | wc -l)" = 2 ] && echo "$stubs" | grep -q ' to far_c = ' && echo "$stubs" | grep -q ' to near_b = ' ||
        die "$m: not one stub each to far_c and near_b: $stubs"
    sed 's/{ \*(\.far) }/{ *(.far) . = . - 1; }/' "$d/$m.ld" >"$d/$m-back.ld"
    ! "$QUARN" -b "$FORMAT" -T "$d/$m-back.ld" -o "$d/$m-back" "$d/$m-far.o" 2>"$d/$m-back.err" ||
        die "$m: a script that moves . backwards linked"
    [ "$(grep -c '^Error 169: .* moved backwards' "$d/$m-back.err")" = 1 ] ||
        die "$m: the layout's message not given once: $(cat "$d/$m-back.err")"
    [ "$(grep -c '^Allocating common buf' "$d/$m-far.map")" = 1 ] || die "$m: the common symbol not listed once"
    quarn_link "$d/$m-again" -threads 4 -T "$d/$m.ld" -M "$d/$m-far.o" >"$d/$m-again.map"
    cmp -s "$d/$m-far" "$d/$m-again" && cmp -s "$d/$m-far.map" "$d/$m-again.map" ||
        die "$m: two links (one on 4 threads) differ"
done <<'CASES'
arm|elf32armle|arm-linux-gnueabi-as|arm-linux-gnueabi-ld|qemu-arm|-march=armv4t
ppc|elf32ppcbe|powerpc-linux-gnu-as|powerpc-linux-gnu-ld|qemu-ppc|
CASES

# A chain: n ARMv4T Thumb calls to targets 20 bytes apart, placed so that
# only the last is out of reach at first and each stub pushes the next one
# out: n + 1 layouts. 40 settle and run beside GNU ld's link; 70 stop at the
# bound of 64 layouts with error 190.
chain() {
    local n=$1 i
    {
        printf '	.syntax unified
	.thumb
	.section .text.a,"ax"
	.globl _start
	.thumb_func
'
        printf '_start:	movs r0, #0
'
        for ((i = 1; i <= n; i++)); do printf '	bl t%d
' $i; done
        printf '	movs r7, #1
	svc #0
	.section .text.b,"ax"
'
        for ((i = 1; i <= n; i++)); do printf '	.thumb_func
t%d:	adds r0, #1
	bx lr
	.space 16
' $i; done
    } >"$d/chain$n.s"
    arm-linux-gnueabi-as -march=armv4t "$d/chain$n.s" -o "$d/chain$n.o"
    # .text.a ends at 0x10000 + 4n + 6; t1 lies where the last call just
    # misses it: 0x400000 bytes from that call's PC
    printf 'ENTRY(_start)\nSECTIONS {\n  .text 0x10000 : { *(.text.a) *(.text) . = . + 0x%x; *(.text.b) }\n}\n' \
        $((0x410006 - 16 * (n - 1) - (0x10000 + 4 * n + 6))) >"$d/chain$n.ld"
}
FORMAT=elf32armle QEMU=qemu-arm
chain 40
chain 70
arm-linux-gnueabi-ld -T "$d/chain40.ld" -o "$d/chain40-gnu" "$d/chain40.o"
quarn_link "$d/chain40" -T "$d/chain40.ld" -M "$d/chain40.o" >"$d/chain40.map"
[ "$(grep -c ' thumb bx pc to t[0-9]* = ' "$d/chain40.map")" = 40 ] || die "chain of 40: not 40 veneers"
same_run "$d/chain40-gnu" "$d/chain40"
expect_line "$d/chain40.out" "exit status 40"
! "$QUARN" -b elf32armle -T "$d/chain70.ld" -o "$d/chain70" "$d/chain70.o" 2>"$d/chain70.err" || die "chain of 70 linked"
grep -qxF "Error 190: Branch stubs did not settle after 64 layouts: calls still out of reach get no stub." "$d/chain70.err" ||
    die "chain of 70: $(cat "$d/chain70.err")"

# A .text longer than twice the reach of its calls: _start calls f_1, f_2
# and f_3, each about 0.56 of the reach behind the one before (.space), and
# far_x 128 MB away, as each f_n does. The output is split into groups of
# sections, each with its stub section behind its last member: one behind
# f_1 serving _start, f_1 and f_2 (which branches back to it), one behind
# f_3. One stub section at the end of .text would lie out of _start's
# reach. ARMv4T Thumb reaches 4 MB, Thumb-2 16 MB, ARM and PowerPC 32 MB.
d="$TESTTMP/wide"
mkdir -p "$d"
cat >"$d/thumb.s" <<'ASM'
	.syntax unified
	.thumb
	.section .text.a,"ax"
	.globl _start
	.thumb_func
_start:	movs r0, #0
	bl far_x
	bl f_1
	bl f_2
	bl f_3
	movs r7, #1
	svc #0
	.irp n, 1, 2, 3
	.section .text.pad\n,"ax"
	.space PAD
	.section .text.f\n,"ax"
	.thumb_func
	.type f_\n, %function
f_\n:	push {lr}
	bl far_x
	adds r0, #6
	pop {r1}
	bx r1
	.endr
	.section .far,"ax"
	.thumb_func
	.type far_x, %function
far_x:	adds r0, #6
	bx lr
ASM
cat >"$d/arm.s" <<'ASM'
	.section .text.a,"ax"
	.globl _start
_start:	mov r0, #0
	bl far_x
	bl f_1
	bl f_2
	bl f_3
	mov r7, #1
	svc #0
	.irp n, 1, 2, 3
	.section .text.pad\n,"ax"
	.space PAD
	.section .text.f\n,"ax"
	.type f_\n, %function
f_\n:	push {lr}
	bl far_x
	add r0, r0, #6
	pop {pc}
	.endr
	.section .far,"ax"
	.type far_x, %function
far_x:	add r0, r0, #6
	bx lr
ASM
cat >"$d/ppc.s" <<'ASM'
	.section .text.a,"ax"
	.globl _start
_start:	li 3,0
	bl far_x
	bl f_1
	bl f_2
	bl f_3
	li 0,1
	sc
	.irp n, 1, 2, 3
	.section .text.pad\n,"ax"
	.space PAD
	.section .text.f\n,"ax"
f_\n:	mflr 31
	bl far_x
	addi 3,3,6
	mtlr 31
	blr
	.endr
	.section .far,"ax"
far_x:	addi 3,3,6
	blr
ASM
printf 'ENTRY(_start)\nSECTIONS {\n  .text 0x10000000 : { *(.text .text.*) }\n  .far 0x18000000 : { *(.far) }\n}\n' >"$d/wide.ld"
# name | format | source | assembler | assembler flags | GNU ld | qemu | the space
while IFS='|' read -r name FORMAT src as asflags ld QEMU pad; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2086
    $as $asflags --defsym PAD=$pad "$d/$src" -o "$d/$name.o"
    $ld -T "$d/wide.ld" -o "$d/$name-gnu" "$d/$name.o"
    quarn_link "$d/$name" -T "$d/wide.ld" -M "$d/$name.o" >"$d/$name.map"
    same_run "$d/$name-gnu" "$d/$name"
    expect_line "$d/$name.out" "exit status 42"
    sed -n '/^  10000000 \.text /,/^---/p' "$d/$name.map" | grep -o '^ *[0-9a-f]* - [0-9a-f]* [^ ]*' |
        awk '{ print $4 }' >"$d/$name.order"
    printf '%s\n' 'wide.o(.text.f1)' 'branch' 'wide.o(.text.pad2)' 'wide.o(.text.f3)' 'branch' >"$d/want"
    grep -v -e '(.text)$' -e '(.text.a)$' -e '(.text.pad[13])$' -e '(.text.f2)$' "$d/$name.order" |
        sed "s/^$name\.o/wide.o/" | diff -u "$d/want" - >&2 ||
        die "$name: the stub sections do not follow f_1 and f_3: $(cat "$d/$name.map")"
    [ "$(grep -c ' to far_x = ' "$d/$name.map")" = 2 ] || die "$name: far_x has not one stub a group"
    quarn_link "$d/$name-again" -threads 4 -T "$d/wide.ld" "$d/$name.o"
    cmp -s "$d/$name" "$d/$name-again" || die "$name: two links (one on 4 threads) differ"
    rm -f "$d/$name" "$d/$name-gnu" "$d/$name-again" "$d/$name.o"
done <<'CASES'
v4t-thumb|elf32armle|thumb.s|arm-linux-gnueabi-as|-march=armv4t|arm-linux-gnueabi-ld|qemu-arm|0x240000
v7-thumb2|elf32armle|thumb.s|arm-linux-gnueabi-as|-march=armv7-a|arm-linux-gnueabi-ld|qemu-arm|0x900000
v7-arm|elf32armle|arm.s|arm-linux-gnueabi-as|-march=armv7-a|arm-linux-gnueabi-ld|qemu-arm|0x1200000
ppc|elf32ppcbe|ppc.s|powerpc-linux-gnu-as||powerpc-linux-gnu-ld|qemu-ppc|0x1200000
CASES

# Calls no stub can serve. ARM Thumb on ARMv4T (+-4 MB).
d="$TESTTMP/bad"
mkdir -p "$d"
cat >"$d/far.s" <<'ASM'
	.syntax unified
	.section .far,"ax"
	.globl far_x
	.type far_x, %function
far_x:	bx lr
ASM
cat >"$d/abs.s" <<'ASM'
	.text
	.globl _start
_start:	bl abs_fn
ASM
cat >"$d/wide.s" <<'ASM'
	.syntax unified
	.thumb
	.text
	.globl _start
	.thumb_func
_start:	bl far_x
	.space 0x500000
ASM
cat >"$d/cond.s" <<'ASM'
	.text
	.globl _start
_start:	cmp r0, #0
	bne far_x
ASM
printf 'abs_fn = 0x18000000;\nINCLUDE %s\n' "$PROG/stub.ld" >"$d/abs.ld"
for f in far abs wide cond; do
    arm-linux-gnueabi-as -march=armv4t "$d/$f.s" -o "$d/$f.o"
done
# objects | script | a line quarn must print
while IFS='|' read -r objs script expect; do
    [ -n "$objs" ] || continue
    # shellcheck disable=SC2086
    if (cd "$d" && "$QUARN" -b elf32armle -T "$script" -o out $objs 2>err); then
        die "quarn linked $objs"
    fi
    grep -qxF "$expect" "$d/err" || die "linking $objs did not say: $expect; it said: $(cat "$d/err")"
done <<CASES
abs.o|$d/abs.ld|Error 177: abs.o (.text+0x0): Branch to abs_fn, which is absolute, is out of reach and gets no stub.
wide.o far.o|$PROG/stub.ld|Error 176: wide.o (.text+0x0): Branch to far_x needs a stub, but the stub at 0x10500004 is out of its reach as well.
CASES
# a conditional branch gets no stub: today's range error
if (cd "$d" && "$QUARN" -b elf32armle -T "$PROG/stub.ld" -o out cond.o far.o 2>err); then
    die "quarn linked a conditional branch 64 MB away"
fi
grep -q "^Error 2[58]: cond.o (.text+0x4)" "$d/err" || die "conditional branch: $(cat "$d/err")"
echo "all checks passed"
