#!/usr/bin/env bash
# ARM build attributes: quarn writes one merged .ARM.attributes in -r and
# executable output, byte for byte the section GNU ld writes for the same
# objects, refuses what GNU ld refuses (error 193) and warns where it warns
# (194). The objects are made by the assembler from .eabi_attribute lines:
# every pair of Tag_CPU_arch values (the merged architecture and the name
# made up for it), the merge rule of each tag, tags no one knows, objects
# without attributes, what gcc writes for ten processors and ABIs, and the
# built-in script's placement behind .comment.
set -euo pipefail
: "${SRCDIR:?}"
source "$SRCDIR/tests/link/lib/common.bash"
need arm-linux-gnueabi-as arm-linux-gnueabi-gcc arm-linux-gnueabi-ld arm-linux-gnueabi-readelf arm-linux-gnueabi-objcopy
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

# obj NAME 'TAG, VALUE' ...: NAME.o with exactly these attributes (the
# assembler's own ISA tags are cleared)
obj() {
    local n=$1 a
    shift
    {
        echo ".eabi_attribute 8, 0"
        echo ".eabi_attribute 9, 0"
        for a in "$@"; do echo ".eabi_attribute $a"; done
        echo ".text"
        echo "f_$n: .word 0"
    } >"$n.s"
    arm-linux-gnueabi-as -o "$n.o" "$n.s" || die "as $n.s"
}

attrs() { arm-linux-gnueabi-readelf -x .ARM.attributes "$1" 2>&1 | grep '^  0x' || true; }
shown() { arm-linux-gnueabi-readelf -A "$1" 2>/dev/null | sed 's/^/    /'; }

# compare WHAT OBJ...: -r links of OBJ by GNU ld and quarn agree: both fail,
# or both write the same attributes; warnings where GNU ld warns
compare() {
    local what=$1 grc=0
    shift
    rm -f gnu.o q.o
    arm-linux-gnueabi-ld -r -o gnu.o "$@" 2>gnu.err || grc=$?
    run_quarn -b elf32armle -r -o q.o "$@"
    if [ "$grc" -ne 0 ]; then
        [ "$status" -ne 0 ] && grep -q '^Error 193: ' err ||
            fail "$what: GNU ld refuses it ($(head -1 gnu.err)), quarn: status $status, $(head -1 err)"
        return
    fi
    if [ "$status" -ne 0 ]; then
        fail "$what: GNU ld links it, quarn does not:"
        show_err
        return
    fi
    if grep -q 'warning' gnu.err; then
        grep -q '^Warning 194: ' err || fail "$what: GNU ld warns ($(head -1 gnu.err)), quarn does not"
    else
        [ ! -s err ] || { fail "$what: quarn reports problems GNU ld does not see:"; show_err; }
    fi
    if [ "$(attrs gnu.o)" != "$(attrs q.o)" ]; then
        fail "$what: attributes differ; GNU ld:"
        shown gnu.o
        echo "  quarn:"
        shown q.o
    fi
}

# Every pair of architectures, each object naming its CPU: the merged
# Tag_CPU_arch and the name it keeps, takes or makes up (or the refusal).
for a in $(seq 0 22); do
    obj "n$a" "6, $a" "5, \"cpu$a\""
    obj "u$a" "6, $a"
done
for a in $(seq 0 22); do
    for b in $(seq 0 22); do
        # GNU ld 2.40 stops at an assertion for v8.1-A, v8.2-A and v8.3-A
        # (no architecture gcc names) with v9; quarn merges them to v9.
        case "$a $b" in 1[89]" 22" | "20 22" | "22 "1[89] | "22 20") continue ;; esac
        compare "architectures $a and $b" "n$a.o" "n$b.o"
    done
    # the name the merge makes up when only a later object names its CPU
    compare "architecture $a named later" "u$a.o" "n$a.o"
done
obj beyond "6, 23"
compare "an architecture beyond v9" n7.o beyond.o

# Tag by tag: "first | second" attributes (';' between attributes).
cases=(
    "wchar_t sizes|18, 2|18, 4"
    "wchar_t given later|6, 10|18, 4"
    "enum sizes|26, 1|26, 2"
    "enums forced wide|26, 3|26, 1"
    "platform configurations|13, 1|13, 2"
    "profiles A and M|7, 'A'|7, 'M'"
    "profiles S and R|7, 'S'|7, 'R'"
    "profile none and M|6, 10|7, 'M'"
    "VFP and base-standard arguments|23, 1;28, 1|23, 1;28, 0"
    "VFP arguments, no floating point|28, 1|23, 0"
    "R9 uses|14, 0|14, 1"
    "R9 unused|14, 3|14, 2"
    "SB-relative data, R9 TLS|14, 2|15, 2"
    "alignment needed and preserved|24, 1;25, 0|24, 2;25, 1"
    "FP denormals 0 2 1|20, 2|20, 1"
    "FP denormals 1 stays|20, 1|20, 2"
    "FP denormals beyond 2|20, 5|20, 1"
    "FP architectures|10, 3;27, 1|10, 6;27, 2"
    "FP architecture from none|6, 10|10, 4;27, 1"
    "FP architecture beyond the known|10, 3|10, 11"
    "divide in v7-M|6, 10;7, 'M';44, 1|6, 10;7, 'M';44, 0"
    "divide allowed|6, 10;7, 'A';44, 0|6, 10;7, 'A';44, 2"
    "DSP extension on v7-M|6, 10;7, 'M'|6, 10;7, 'M';46, 1"
    "DSP extension on v7-A|6, 10;7, 'A'|6, 10;7, 'A';46, 1"
    "virtualization uses|68, 1|68, 2"
    "virtualization beyond|68, 1|68, 4"
    "fp16 formats|38, 1|38, 2"
    "fp16 format given later|6, 10|38, 2"
    "iWMMXt arguments|29, 0|29, 1"
    "conformance alike|67, \"2.09\"|67, \"2.09\""
    "conformance differs|67, \"2.09\"|67, \"2.08\""
    "nodefaults|64, 0|6, 10"
    "optimization goals are the first's|30, 1;31, 2|30, 4;31, 1"
    "the largest ISA use|8, 1;9, 1;34, 1|9, 2;8, 0;42, 1"
    "MP extension legacy tag|70, 1|6, 10"
    "MP extension legacy and current|70, 1|42, 1;70, 1"
    "RO data, GOT use|16, 2;17, 2|16, 1;17, 1"
    "unknown optional tags alike|100, 3;101, \"x\"|100, 3;101, \"x\""
    "unknown optional tags differ|100, 3|100, 4"
    "unknown optional tag in one|6, 10|100, 3"
    "unknown mandatory tag|6, 10|33, \"x\""
    "unknown tags beyond the table alike|200, 1|200, 1"
    "unknown tag beyond the table in one|6, 10|200, 1"
    "unknown mandatory tag beyond the table|6, 10|130, 1"
    "v4T also compatible with v6-M|6, 2;65, \"\\006\\013\"|6, 11"
    "v6-M and v4T also compatible with v6-M|6, 11|6, 2;65, \"\\006\\013\""
    "gnu toolchain|6, 10;32, 1, \"gnu\"|6, 10;32, 1, \"gnu\""
    "foreign toolchain|6, 10|32, 1, \"other\""
    "gnu toolchain in one|32, 1, \"gnu\"|6, 10"
)
k=0
for c in "${cases[@]}"; do
    IFS='|' read -r what first second <<<"$c"
    IFS=';' read -r -a fa <<<"$first"
    IFS=';' read -r -a sa <<<"$second"
    k=$((k + 1))
    obj "a$k" "${fa[@]}"
    obj "b$k" "${sa[@]}"
    compare "$what" "a$k.o" "b$k.o"
done

# What gcc writes for ten processors and ABIs (M and A/R profiles, soft,
# softfp and hard float, short enums and wchar_t), every pair both ways.
gccflags=("-mcpu=cortex-m0 -mthumb" "-mcpu=cortex-m3 -mthumb"
    "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16"
    "-mcpu=cortex-m4 -mthumb -mfloat-abi=softfp -mfpu=fpv4-sp-d16"
    "-mcpu=cortex-a8 -mfloat-abi=softfp -mfpu=neon" "-march=armv4t" "-march=armv5te -fshort-enums"
    "-mcpu=cortex-m33 -mthumb" "-march=armv8-a -mfloat-abi=hard -mfpu=neon-fp-armv8"
    "-mcpu=cortex-r5 -mthumb -fshort-wchar")
printf 'float f(float x) { return x * 2.0f; }\nenum e { A, B };\nenum e g(int k) { return k ? A : B; }\nint h(int a, int b) { return a / b; }\n' >c.c
for i in "${!gccflags[@]}"; do
    # shellcheck disable=SC2086
    arm-linux-gnueabi-gcc -O2 -c ${gccflags[$i]} -Df=f$i -Dg=g$i -Dh=h$i -o "gcc$i.o" c.c || die "gcc ${gccflags[$i]}"
done
for i in "${!gccflags[@]}"; do
    for j in "${!gccflags[@]}"; do
        [ "$i" = "$j" ] || compare "gcc ${gccflags[$i]} and ${gccflags[$j]}" "gcc$i.o" "gcc$j.o"
    done
done

# Objects without attributes take no part; one object alone is copied.
obj plain "6, 10"
arm-linux-gnueabi-objcopy --remove-section=.ARM.attributes plain.o bare.o
compare "a first object without attributes" bare.o n13.o n10.o
compare "an object without attributes between" n13.o bare.o n10.o
compare "one object" n16.o
run_quarn -b elf32armle -r -o q.o bare.o bare.o
expect_status "objects without attributes" 0
arm-linux-gnueabi-readelf -S q.o | grep -q ARM.attributes && fail "objects without attributes: quarn writes attributes"

# Damaged attributes are reported, never read past.
printf 'B' >bad.bin
arm-linux-gnueabi-objcopy --update-section .ARM.attributes=bad.bin n10.o damaged1.o
printf 'A\x40\x00\x00\x00aeabi\x00' >bad.bin
arm-linux-gnueabi-objcopy --update-section .ARM.attributes=bad.bin n10.o damaged2.o
printf 'A\x16\x00\x00\x00aeabi\x00\x01\x0c\x00\x00\x00\x05cpu' >bad.bin
arm-linux-gnueabi-objcopy --update-section .ARM.attributes=bad.bin n10.o damaged3.o
for d in 1 2 3; do
    run_quarn -b elf32armle -r -o q.o n7.o "damaged$d.o"
    expect_status "damaged attributes $d" 0
    grep -q '^Warning 195: Build attributes of damaged'"$d"'.o are damaged at offset 0x' err ||
        { fail "damaged attributes $d: no warning 195"; show_err; }
done

# The messages name the object and the conflict.
run_quarn -b elf32armle -r -o q.o n16.o n10.o
expect_err "conflicting architectures" \
    "Error 193: Build attributes of n10.o cannot be merged with those of the objects before it: CPU architectures v8-M.baseline and v7 have no common successor.
"

# An executable: the built-in script keeps the attributes, behind .comment
# as GNU ld's default layout has them, and so does a script's output
# section with an explicit address.
printf '.global _start\n.text\n_start: bx lr\n.section .comment\n.asciz "x"\n' >start.s
arm-linux-gnueabi-as -mcpu=cortex-a8 -o start.o start.s
arm-linux-gnueabi-ld -o gnu.exe start.o n10.o 2>/dev/null
run_quarn -b elf32armle -o q.exe start.o n10.o
expect_status "built-in script" 0
[ "$(attrs gnu.exe)" = "$(attrs q.exe)" ] || { fail "built-in script: attributes differ from GNU ld's"; shown q.exe; }
order() { arm-linux-gnueabi-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' | grep -E '^\.(comment|ARM.attributes)$' | tr '\n' ' '; }
[ "$(order q.exe)" = "$(order gnu.exe)" ] || fail "built-in script: sections $(order q.exe), GNU ld: $(order gnu.exe)"
arm-linux-gnueabi-readelf -SW q.exe | grep -q '\.ARM\.attributes *ARM_ATTRIBUTES *00000000 [0-9a-f]* [0-9a-f]* 00 *0 *0 *1$' ||
    { fail "built-in script: .ARM.attributes is no non-allocated ARM_ATTRIBUTES section"; arm-linux-gnueabi-readelf -SW q.exe; }
printf 'SECTIONS { .text 0x8000 : { *(.text) } .ARM.attributes 0 : { *(.ARM.attributes) } }\n' >attr.ld
arm-linux-gnueabi-ld -T attr.ld -o gnu.exe start.o n10.o 2>/dev/null
run_quarn -b elf32armle -T attr.ld -o q.exe start.o n10.o
expect_status "script" 0
[ "$(attrs gnu.exe)" = "$(attrs q.exe)" ] || { fail "script: attributes differ from GNU ld's"; shown q.exe; }
printf 'SECTIONS { .text 0x8000 : { *(.text) } /DISCARD/ : { *(.ARM.attributes) } }\n' >discard.ld
run_quarn -b elf32armle -T discard.ld -o q.exe start.o n10.o
arm-linux-gnueabi-readelf -S q.exe | grep -q ARM.attributes && fail "a script that discards the attributes: quarn writes them"
finish "build attributes merge as GNU ld merges them"
