# --gc-sections (and quarn's own -gc-sections) with gcc for x86-64: what
# nothing reaches is dropped and named by --print-gc-sections; the roots
# (entry, -u, constructors, __start_/__stop_ sections, KEEP, the exports of
# a shared object) and what they reach stay; the program runs.
source "$SRCDIR/tests/link/gcc/lib.bash"
setup_gcc x86_64-linux-gnu elf64x86 native /lib64/ld-linux-x86-64.so.2 /usr/lib/x86_64-linux-gnu

cat >gc.c <<'C'
#include <stdio.h>
int used(int x) { return x * 3; }
int unused_fn(int x) { return x * 5; }
int unused_data[100] = {1};
int by_u(void) { return 1; }
int kept_by_script(void) { return 2; }
static int via_ptr(void) { return 4; }
int (*table[])(void) = {via_ptr};
__attribute__((section("mysec"), used)) int in_mysec = 7;
__attribute__((section("othersec"), used)) int in_othersec = 8;
extern int __start_mysec[], __stop_mysec[];
static int ctor_ran;
__attribute__((constructor)) static void ctor(void) { ctor_ran = 1; }
__attribute__((noinline)) int main(void)
{
    printf("%d %d %d %d %d\n", used(4), __start_mysec[0], (int)(__stop_mysec - __start_mysec), ctor_ran, table[0]());
    return 0;
}
C
x86_64-linux-gnu-gcc -O0 -g -ffunction-sections -fdata-sections -c gc.c -o gc.o

gcc_link gc gc.o -o gc -Wl,--gc-sections,--print-gc-sections,-u,by_u 2>gc.err && expect_run gc "12 7 1 1 4"
grep -o "Removing unused section '[^']*' in file 'gc.o'" link.out | sed "s/ in file 'gc.o'//" | sort >gc.removed
printf "Removing unused section '%s'\n" .bss .data .data.unused_data .text .text.kept_by_script othersec \
    .text.unused_fn | sort | diff -u - gc.removed || fail "--print-gc-sections names other sections of gc.o"
x86_64-linux-gnu-nm gc | awk '{print $NF}' >gc.syms
for s in unused_fn unused_data kept_by_script in_othersec; do
    grep -qx $s gc.syms && fail "gc: $s is still there"
done
for s in main used by_u via_ptr in_mysec ctor; do
    grep -qx $s gc.syms || fail "gc: $s was dropped"
done

# without the option nothing goes
gcc_link nogc gc.o -o nogc -Wl,--print-gc-sections
grep -q 'Removing' link.out && fail "--print-gc-sections alone removes sections"
x86_64-linux-gnu-nm nogc | grep -qw unused_fn || fail "without --gc-sections unused_fn is dropped"
lint nogc
gcc_link nogc2 gc.o -o nogc2 -Wl,--gc-sections,--no-gc-sections
x86_64-linux-gnu-nm nogc2 | grep -qw unused_fn || fail "--no-gc-sections does not undo --gc-sections"

# quarn's own line and GNU's make the same link
$QUARN -b elf64x86 -interp "$INTERP" -gc-sections -o gc-own "${START[@]}" gc.o -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" \
    "${END[@]}" -u by_u 2>own.err || { fail "quarn -gc-sections does not link"; cat own.err; }
ln -sf "$QUARN" bin/x86_64-linux-gnu-ld
# (quarn's own line has no -z relro, GNU ld's default)
bin/x86_64-linux-gnu-ld -z norelro --gc-sections -u by_u -o gc-gnu "${START[@]}" gc.o -L"$SYSLIB" -lc "$GCCLIB/libgcc.a" \
    "${END[@]}" 2>gnu.err || { fail "ld --gc-sections does not link"; cat gnu.err; }
cmp -s gc-own gc-gnu || fail "quarn's -gc-sections and GNU's --gc-sections give different outputs"
expect_run gc-own "12 7 1 1 4"

# a shared object keeps what it exports, drops the rest
cat >gclib.c <<'C'
int exported(int x) { return x + 1; }
__attribute__((visibility("hidden"))) int hidden_unused(int x) { return x + 2; }
static int local_unused(int x) { return x + 3; }
int (*keep_local)(int) = 0;
C
x86_64-linux-gnu-gcc -O0 -fPIC -ffunction-sections -c gclib.c -o gclib.o
gcc_link gclib -shared gclib.o -o libgc.so -Wl,--gc-sections,--print-gc-sections
grep -q "'.text.hidden_unused' in file 'gclib.o'" link.out || fail "libgc.so keeps an unreferenced hidden function"
grep -q "'.text.exported'" link.out && fail "libgc.so drops an exported function"
x86_64-linux-gnu-readelf --dyn-syms -W libgc.so | grep -qw exported || fail "libgc.so does not export exported"
lint libgc.so

finish "--gc-sections drops what nothing reaches and keeps the roots"
