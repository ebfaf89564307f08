# x86-64 ELF without the C library, run natively: static programs with a
# linker script and with the built-in layout, from freestanding code and
# from gcc's default (PIE) code; -r objects that GNU ld and quarn relink;
# archives of 64-bit objects; 64-bit addends; the range checks of the
# zero- and sign-extended 32-bit fields; more than 65,279 sections.
set -euo pipefail
source "$SRCDIR/tests/link/lib/common.bash"
need gcc as ld ar readelf objdump eu-elflint
rm -rf "$TESTTMP" && mkdir -p "$TESTTMP" && cd "$TESTTMP"

cat >prog.c <<'C'
static const char msg[] = "hello x86-64\n";
long data = 5;
long *pdata = &data;
long big[2];
extern long add(long);
static long sys3(long n, long a, long b, long c)
{
    long r;
    __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return r;
}
void _start(void)
{
    big[1] = 1;
    sys3(1, 1, (long)msg, sizeof msg - 1);
    sys3(60, add(37) == 42 && big[1] == 1 ? 0 : 1, 0, 0);
}
C
printf 'extern long *pdata;\nlong add(long a) { return a + *pdata; }\n' >add.c
# a note of the kind gcc and as add on CET-enabled systems
cat >prop.s <<'ASM'
	.section .note.gnu.property,"a",@note
	.p2align 3
	.long 4, 16, 5
	.asciz "GNU"
	.long 0xc0000002, 4, 3, 0
ASM
as prop.s -o prop.o
cat >link.ld <<'LD'
ENTRY(_start)
SECTIONS {
  . = 0x500000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
}
LD
FREE=(-O2 -ffreestanding -fno-builtin -fno-stack-protector)
gcc "${FREE[@]}" -fno-pic -fno-asynchronous-unwind-tables -c prog.c -o free.o
gcc "${FREE[@]}" -fno-pic -fno-asynchronous-unwind-tables -c add.c -o free-add.o
# gcc's defaults: PIE code, unwind tables
gcc "${FREE[@]}" -c prog.c -o pie.o
gcc "${FREE[@]}" -c add.c -o pie-add.o
rm -f libadd.a && ar rc libadd.a pie-add.o
# the same archive with the symbol table of 64-bit archives
python3 - <<'PY'
d = open("libadd.a", "rb").read()
assert d[8:24] == b"/" + b" " * 15, "no symbol table first"
open("libadd64.a", "wb").write(d[:8] + b"/SYM64/".ljust(16) + d[24:])
PY

# expect_hello EXE: EXE prints the greeting and exits with 0
expect_hello() {
    local out rc=0
    out=$(timeout 20 "./$1" 2>&1) || rc=$?
    [ "$out" = "hello x86-64" ] && [ $rc = 0 ] || fail "$1: printed '$out', exit status $rc"
}

# name | inputs | options
while IFS='|' read -r name inputs options; do
    # shellcheck disable=SC2086
    run_quarn -b elf64x86 $options -o "$name" $inputs
    expect_status "$name" 0
    expect_text "$name: messages" err ""
    [ -f "$name" ] || continue
    expect_hello "$name"
    eu-elflint --gnu-ld "$name" >lint.out 2>&1 || { fail "$name: eu-elflint finds faults"; cat lint.out; }
done <<'CASES'
script|free.o free-add.o|-T link.ld
builtin|free.o free-add.o|
pie|pie.o pie-add.o prop.o|
archive|pie.o -L. -ladd|
sym64|pie.o libadd64.a|
CASES
readelf -lW builtin | grep -q 'LOAD *0x000000 0x0000000000400000 ' || fail "builtin: the first segment is not at 0x400000"
readelf -lW builtin | grep -Eq '^  GNU_STACK .* RW ' || fail "builtin: no PT_GNU_STACK read+write"
readelf -lW pie | grep -q '^  GNU_EH_FRAME ' || fail "pie: no PT_GNU_EH_FRAME for the unwind tables"

# GNU's linker-defined symbols: __start_/__stop_ of an output section
# whose name is a C identifier, and __ehdr_start at the file header
cat >secsyms.c <<'C'
static long sys3(long n, long a, long b, long c)
{
    long r;
    __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return r;
}
__attribute__((section("mysec"), used)) static long a = 1;
__attribute__((section("mysec"), used)) static long b = 2;
extern long __start_mysec[], __stop_mysec[];
extern char __ehdr_start[];
void _start(void)
{
    long s = 0;
    for (long *p = __start_mysec; p < __stop_mysec; p++)
        s += *p;
    sys3(60, s == 3 && __ehdr_start[0] == 0x7f && __ehdr_start[1] == 'E' ? 0 : 1, 0, 0);
}
C
gcc "${FREE[@]}" -c secsyms.c -o secsyms.o
run_quarn -b elf64x86 -o secsyms secsyms.o
expect_status "__start_/__stop_" 0
if [ -f secsyms ]; then
    rc=0; ./secsyms || rc=$?
    [ $rc = 0 ] || fail "secsyms: __start_mysec, __stop_mysec or __ehdr_start is wrong"
fi

# -r: a valid object that GNU ld and quarn link into programs that run
run_quarn -b elf64x86 -r -o part.o pie.o pie-add.o
expect_status "-r" 0
eu-elflint --gnu-ld part.o >lint.out 2>&1 || { fail "part.o: eu-elflint finds faults"; cat lint.out; }
ld -o relink.gnu part.o && expect_hello relink.gnu
run_quarn -b elf64x86 -o relink part.o
expect_status "relink" 0
[ -f relink ] && expect_hello relink

# a 64-bit addend is kept whole, in the program and in -r output
cat >addend.s <<'ASM'
	.data
	.globl far
far:	.quad base + 0x100000000
	.section .rodata
base:	.long 0
ASM
as addend.s -o addend.o
run_quarn -b elf64x86 -r -o addend-r.o addend.o
expect_status "addend -r" 0
readelf -rW addend-r.o | grep -Eq 'R_X86_64_64 .* \+ 100000000$' || fail "-r output lost the 64-bit addend"
run_quarn -b elf64x86 -T link.ld -e 0 -o addend addend.o
expect_status "addend link" 0
want=$(printf '%016x' $(( 0x100000000 + 0x$(readelf -sW addend | awk '$8 == "base" {print $2}') )))
got=$(objdump -s -j .data addend | awk 'NR > 4 {print $2 $3}' | head -1 |
    sed 's/\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)/\8\7\6\5\4\3\2\1/')
[ "$got" = "$want" ] || fail "the 64-bit word is $got, expected $want"

# 32 is zero-extended, 32S sign-extended: out of range is an error, the
# field is never cut; -r output keeps 32S apart from 32
cat >range.s <<'ASM'
	.text
	.globl _start
_start:	movl $sym, %eax
	movq $sym, %rax
ASM
as range.s -o range.o
run_quarn -b elf64x86 -r -o range-r.o range.o
readelf -rW range-r.o | awk '$5 == "sym" {print $3}' | tr '\n' ' ' >types
[ "$(cat types)" = "R_X86_64_32 R_X86_64_32S " ] || fail "-r output has types '$(cat types)'"
# sym value | status | message (of the failing field)
while IFS='|' read -r value status expect; do
    printf 'sym = %s;\nSECTIONS { .text 0x400000 : { *(.text) } }\n' "$value" >range.ld
    run_quarn -b elf64x86 -T range.ld -e 0 -o range range.o
    expect_status "sym = $value" "$status"
    [ -z "$expect" ] || expect_err_has "sym = $value" "$expect"
done <<'CASES'
0x7fffffff|0|
0x80000000|1|Error 26: range.o (.text+0x8): Referenced absolute symbol sym=0x80000000 + 0x0 (value to write: 0x80000000) doesn't fit into 32 bits.
-16|1|Error 26: range.o (.text+0x1): Referenced absolute symbol sym=0xfffffffffffffff0 + 0x0 (value to write: 0xfffffffffffffff0) doesn't fit into 32 bits.
0xffffffff|1|Error 26: range.o (.text+0x8): Referenced absolute symbol sym=0xffffffff + 0x0 (value to write: 0xffffffff) doesn't fit into 32 bits.
CASES

# more than 65,279 sections: their number, the name table's index and
# the symbols' sections are in the extended fields
python3 - <<'PY'
with open("many.s", "w") as f:
    f.write("\t.text\n\t.globl _start\n_start:\tcall f65500\n\tcall f1\n\tmovl $60, %eax\n\tmovl $7, %edi\n\tsyscall\n")
    for i in range(66000):
        f.write("\t.section .text.f%d,\"ax\",@progbits\n\t.globl f%d\nf%d:\tret\n" % (i, i, i))
PY
as many.s -o many.o
readelf -h many.o | grep -q 'Number of section headers: *0 (' || die "many.o does not use the extended section count"
run_quarn -b elf64x86 -o many many.o
expect_status "66,000 sections" 0
if [ -f many ]; then
    rc=0; ./many || rc=$?
    [ $rc = 7 ] || fail "many: exit status $rc, expected 7"
    start=$((0x$(readelf -sW many | awk '$8 == "_start" {print $2}')))
    objdump -d many --start-address=$start --stop-address=$((start + 10)) | awk '/call/ {print $NF}' |
        tr -d '<>' | tr '\n' ' ' >calls
    [ "$(cat calls)" = "f65500 f1 " ] || fail "many: _start calls '$(cat calls)'"
fi

finish "x86-64 programs and objects link"
