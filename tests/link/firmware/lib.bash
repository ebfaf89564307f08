# Helpers of the firmware tests (sourced): build the firmware of
# examples/cortexm for Cortex-M3 or its ColdFire port (prog/), run an image
# on a qemu board and check what it prints through semihosting.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
FW="$SRCDIR/examples/cortexm"
FWPROG="$SRCDIR/tests/link/firmware/prog"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

# What the firmware prints when the constructors ran in priority order, the
# start-up code copied .data from its load address and cleared .bss, and
# the constant strings and tables are in place.
FW_OUTPUT='Hello from the firmware
constructors: ELP
counter: 42
table: one one two three
bss: clear'

# build_cortexm: startup.o, main.o and semihost.o in $TESTTMP
build_cortexm() {
    need arm-linux-gnueabi-as arm-linux-gnueabi-gcc
    local cf=(-mcpu=cortex-m3 -mthumb -ffreestanding -nostdlib -O2 -fno-pic -Wall -Werror)
    arm-linux-gnueabi-as -mcpu=cortex-m3 -o startup.o "$FW/startup.s"
    arm-linux-gnueabi-gcc "${cf[@]}" -c "$FW/main.c" -o main.o
    arm-linux-gnueabi-gcc "${cf[@]}" -c "$FW/semihost.c" -o semihost.o
}

# build_coldfire: coldfire_start.o, main.o and semihost.o in $TESTTMP
build_coldfire() {
    need m68k-linux-gnu-as m68k-linux-gnu-gcc
    local cf=(-mcpu=5208 -ffreestanding -nostdlib -O2 -fno-pic -Wall -Werror -I"$FW")
    m68k-linux-gnu-as -mcpu=5208 -o coldfire_start.o "$FWPROG/coldfire_start.s"
    m68k-linux-gnu-gcc "${cf[@]}" -c "$FW/main.c" -o main.o
    m68k-linux-gnu-gcc "${cf[@]}" -c "$FWPROG/semihost_m68k.c" -o semihost.o
}

# quarn_ok OUT ARGS...: links with quarn; an error or warning fails the test
quarn_ok() {
    local out=$1
    shift
    run_quarn -o "$out" "$@"
    [ "$status" -eq 0 ] || { show_err; die "quarn -o $out $* failed"; }
    [ ! -s "$TESTTMP/err" ] || { show_err; die "quarn -o $out $* reported problems"; }
}

# boots WHAT QEMU MACHINE ARGS...: the board runs the firmware loaded by
# ARGS; it must stop through semihosting with status 0 (a fault stops it
# with 1, a hang meets the timeout) after printing FW_OUTPUT.
boots() {
    local what=$1 qemu=$2 machine=$3 rc=0
    shift 3
    rm -f semihosting.out
    timeout 60 "$qemu" -M "$machine" -nographic -monitor none -serial null \
        -chardev file,id=semi,path=semihosting.out \
        -semihosting-config enable=on,target=native,chardev=semi "$@" >qemu.out 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
        fail "$what: $qemu -M $machine $* ended with status $rc"
        sed 's/^/    /' qemu.out
        return
    fi
    [ "$(cat semihosting.out)" = "$FW_OUTPUT" ] ||
        fail "$what printed: $(cat semihosting.out)"
}

# same_file WHAT A B: A and B are identical
same_file() {
    cmp "$2" "$3" || fail "$1: $2 and $3 differ"
}
