# The thread-local template of a static program on each ELF machine is laid
# out as GNU ld lays it out: the same PT_TLS sizes, alignment and flags,
# the same offsets of the thread-local symbols, and (where GNU ld leaves
# the code as the compiler wrote it) the same thread-pointer offsets in the
# code. Data of several alignments, initialized and zeroed, in .tdata and
# .tbss.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >tlsmix.c <<'C'
__thread char c1 = 1;
__thread long long big8 = 2;
__thread char pad[3];
__attribute__((aligned(32))) __thread int al32 = 5;
__thread int zero1;
__attribute__((aligned(16))) __thread char zal16[5];
/* the thread pointer as the ABI reads it; never run */
#if defined(__arm__)
void *__aeabi_read_tp(void) { return 0; }
#elif defined(__m68k__)
void *__m68k_read_tp(void) { return 0; }
#endif
int get(void) { return c1 + big8 + pad[1] + al32 + zero1 + zal16[2]; }
void _start(void) { get(); for (;;); }
C

# triple | format | code compared (no: GNU ld relaxes it)
while IFS='|' read -r t format code; do
    need "$t-gcc" "$t-ld" "$t-readelf" "$t-objdump"
    $t-gcc -O2 -fno-pic -c tlsmix.c -o $t.o
    run_quarn -b "$format" -static -e _start -o $t.q $t.o
    expect_status "$format: link" 0
    [ -f $t.q ] || continue
    $t-ld -static -e _start -o $t.g $t.o
    for f in q g; do
        $t-readelf -lW $t.$f | awk '$1 == "TLS" {print $5, $6, $7, $8}' >$t.$f.tls
        # (but _TLS_MODULE_BASE_, which GNU ld defines for TLS descriptors)
        $t-readelf -sW $t.$f | awk '$4 == "TLS" && $8 != "_TLS_MODULE_BASE_" {print $8, $2, $3}' | sort >$t.$f.syms
        $t-objdump -d --no-addresses --no-show-raw-insn $t.$f |
            awk '/<get>:/ {on = 1; next} /^$/ {on = 0} on' >$t.$f.code
    done
    [ -s $t.g.tls ] || fail "$format: GNU ld's program has no PT_TLS"
    diff -u $t.g.tls $t.q.tls || fail "$format: PT_TLS (file size, memory size, flags, alignment) differs from GNU ld's"
    [ -s $t.g.syms ] && diff -u $t.g.syms $t.q.syms || fail "$format: the thread-local symbols differ from GNU ld's"
    if [ "$code" = yes ]; then
        [ -s $t.g.code ] && diff -u $t.g.code $t.q.code || fail "$format: the code of get differs from GNU ld's"
    fi
done <<'CASES'
x86_64-linux-gnu|elf64x86|yes
i686-linux-gnu|elf32i386|yes
arm-linux-gnueabi|elf32armle|yes
m68k-linux-gnu|elf32m68k|yes
powerpc-linux-gnu|elf32ppcbe|no
CASES

finish "thread-local templates are laid out as GNU ld lays them out"
