# x86-64 programs against this machine's glibc and libstdc++, linked
# without a linker script and run natively, dynamically and statically; a
# shared library that glibc loads.
source "$SRCDIR/tests/link/glibc/lib.bash"
setup x86_64-linux-gnu elf64x86 native /lib64/ld-linux-x86-64.so.2 /usr/lib/x86_64-linux-gnu

check_c_program
check_cxx_program
check_shared_library
check_static_programs

check_tls_program
check_tls_library
check_tls_relocatable R_X86_64_TLSGD
# the local-dynamic reference names lib_local and adds -4 for the
# instruction: made relative to its section it would name another pair
run_quarn -b "$FORMAT" -r -o tlslib-r.o tlslib.o
expect_status "relocatable link of local-dynamic code" 1
expect_err_has "relocatable link of local-dynamic code" \
    "Error 151: tlslib.o (.text+0x1c): A relocatable output cannot keep the GOT reference to local symbol lib_local, whose addend -4 belongs to the instruction."
check_ifunc_dynamic shared

# thread-local references that cannot be linked: to data that is not
# thread-local, and local-exec in a shared object
cat >badtls.s <<'ASM'
	.text
	.globl f
f:	movl %fs:plain@tpoff, %eax
	movl %fs:tl@tpoff, %eax
	ret
	.section .tbss,"awT",@nobits
tl:	.zero 4
ASM
printf '\t.data\n\t.globl plain\nplain:\t.long 1\n' >plain.s
$T-as badtls.s -o badtls.o
$T-as plain.s -o plain.o
run_quarn -b "$FORMAT" -e f -o badtls badtls.o plain.o
expect_status "TLS reference to plain data" 1
expect_err_has "TLS reference to plain data" \
    "Error 147: badtls.o (.text+0x4): Thread-local reference to plain, which is not thread-local data."
# an address of thread-local data, which has none
printf '\t.text\n\t.globl g\ng:\tmovl tl(%%rip), %%eax\n\tret\n\t.section .tbss,"awT",@nobits\ntl:\t.zero 4\n' >plaintls.s
$T-as plaintls.s -o plaintls.o
run_quarn -b "$FORMAT" -e g -o plaintls plaintls.o
expect_status "PC-relative reference to thread-local data" 1
expect_err_has "PC-relative reference to thread-local data" \
    "Error 150: plaintls.o (.text+0x2): Reference to thread-local .tbss by an address or distance, which it has none of."
run_quarn -b "$FORMAT" -shared -o badtls.so badtls.o
expect_status "local-exec in a shared object" 1
expect_err_has "local-exec in a shared object" \
    "Error 148: badtls.o (.text+0xc): Thread-local reference to .tbss cannot be linked for shared objects."

# the thread-local data of a shared object is reached by thread-local
# references through GOT slots only: not by local-exec, not by an address,
# and a thread-local reference to its plain data is refused
cat >shtls.s <<'ASM'
	.text
	.globl f
f:	movq lib_tls@gottpoff(%rip), %rax
	movl %fs:lib_bss@tpoff, %eax
	movl lib_ie(%rip), %eax
	movq lib_sum@gottpoff(%rip), %rax
	ret
	.section .tbss,"awT",@nobits
	.globl prog_tls
prog_tls: .zero 4
ASM
$T-as shtls.s -o shtls.o
run_quarn -b "$FORMAT" -interp "$INTERP" -e f -o shtls shtls.o tlslib/libtls.so -L"$SYSLIB" -lc
expect_status "references to the thread-local data of a shared object" 1
expect_text "references to the thread-local data of a shared object" err \
    "Error 148: shtls.o (.text+0xb): Thread-local reference to lib_bss cannot be linked for symbols of shared objects.
Error 150: shtls.o (.text+0x11): Reference to thread-local lib_ie by an address or distance, which it has none of.
Error 147: shtls.o (.text+0x18): Thread-local reference to lib_sum, which is not thread-local data.
"

finish "x86-64 programs against glibc and libstdc++ run"
