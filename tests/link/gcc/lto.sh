# LTO objects as input: GCC's slim objects (intermediate language only, on
# x86-64 and i386) and LLVM bitcode are error 192 naming the file, on
# quarn's line and through gcc -B; no output is written. A fat LTO object
# links by its machine code.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc x86_64-linux-gnu elf64x86 native /lib64/ld-linux-x86-64.so.2 /usr/lib/x86_64-linux-gnu
need clang i686-linux-gnu-gcc

msg() { echo "Error 192: $1: an LTO object ($2): quarn does no link-time optimization; compile it without -flto, or with -ffat-lto-objects."; }
GCC_IL="GCC's intermediate language"

gcc -O2 -flto -c "$PROG/hello.c" -o slim.o
i686-linux-gnu-gcc -O2 -flto -c "$PROG/hello.c" -o slim32.o
clang -O2 -flto -c "$PROG/hello.c" -o bitcode.o
gcc -O2 -flto -ffat-lto-objects -c "$PROG/hello.c" -o fat.o

# table: format, input, name in the message, kind
while read -r fmt input kind; do
    rm -f lto.out
    run_quarn -b $fmt -o lto.out $input
    expect_status "$input" 1
    case $kind in gcc) k=$GCC_IL ;; *) k="LLVM bitcode" ;; esac
    expect_err_has "$input" "$(msg $input "$k")"
    no_file "$input" lto.out
done <<'T'
elf64x86 slim.o gcc
elf32i386 slim32.o gcc
elf64x86 bitcode.o llvm
T

# gcc -flto compiles to a slim object in a temporary file, and names it
if $T-gcc -B"$TESTTMP/bin" -flto -o hello-lto "$PROG/hello.c" >lto-gcc.out 2>&1; then
    fail "gcc -flto links with quarn"
else
    grep -Eq "^Error 192: /[^ ]*\.o: an LTO object \($GCC_IL\)" lto-gcc.out || fail "gcc -flto: $(head -3 lto-gcc.out)"
fi
[ -e hello-lto ] && fail "gcc -flto wrote hello-lto"

gcc_link fat -o hello-fat fat.o && expect_run hello-fat "$HELLO_OUT"

finish "LTO objects are error 192"
