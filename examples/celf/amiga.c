/* The AmigaOS side: dos.library Output() and Write(). */
#include "sys.h"

/* Prints text by calling AmigaOS library functions at negative offsets from DOSBase, which must
   hold the dos.library base before sys_print runs. */
void *SysBase, *DOSBase;

void sys_print(const char *text, unsigned long length)
{
    register void *a6 __asm__("%a6") = DOSBase;
    register long d0 __asm__("%d0");
    register long d1 __asm__("%d1");
    register long d2 __asm__("%d2") = (long)text;
    register long d3 __asm__("%d3") = (long)length;
    __asm__ volatile("jsr -60(%%a6)" : "=r"(d0) : "r"(a6) : "d1", "a0", "a1", "memory", "cc"); /* Output() */
    /* Set only now, because the first call returns the file handle in d0 and clobbers d1. */
    d1 = d0;
    __asm__ volatile("jsr -48(%%a6)" /* Write(fh, buffer, length) */
                     : "=r"(d0), "+r"(d1), "+r"(d2), "+r"(d3)
                     : "r"(a6)
                     : "a0", "a1", "memory", "cc");
}

const char *system_name(void) { return "AmigaOS (m68k hunk load file)"; }
