/* Segments the layout only finds while it places the sections: a constant
   aligned to 64 KB opens a read-only PT_LOAD of its own behind a gap of
   more than a page; thread-local data and bss, and notes aligned to 4 and
   to 8, each with a segment of their own. The program reads its program
   headers where the loader says they are (AT_PHDR), as static glibc does. */
#include <elf.h>
#include <link.h>
#include <stdio.h>
#include <sys/auxv.h>

__asm__(".section .note.quarn8,\"a\",%note\n"
        ".balign 8\n"
        ".long 6, 8, 0x51\n"
        ".asciz \"quarn\"\n"
        ".balign 8\n"
        ".long 1, 2\n"
        ".section .note.quarn4,\"a\",%note\n"
        ".balign 4\n"
        ".long 6, 4, 0x52\n"
        ".asciz \"quarn\"\n"
        ".balign 4\n"
        ".long 3\n"
        ".text\n");

__attribute__((aligned(65536))) const char big[16] = "aligned";
__thread int tdata = 5;
__thread int tbss;

int main(void)
{
    const ElfW(Phdr)* ph = (const ElfW(Phdr)*)getauxval(AT_PHDR);
    unsigned long n = getauxval(AT_PHNUM), loads = 0, tls = 0, notes = 0;
    for (unsigned long i = 0; i < n; i++) {
        loads += ph[i].p_type == PT_LOAD;
        tls += ph[i].p_type == PT_TLS;
        notes += ph[i].p_type == PT_NOTE;
    }
    tbss = tdata + 1;
    printf("%s %d %d, %lu headers: %lu PT_LOAD, %lu PT_TLS, %lu PT_NOTE, big %s\n", big, tdata, tbss, n, loads,
           tls, notes, ((unsigned long)big & 0xffff) ? "unaligned" : "aligned");
    return 0;
}
