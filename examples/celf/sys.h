/* What the demo program needs from its system: one call to write text.
   linux.c provides it with Linux system calls, amiga.c with dos.library. */
void sys_print(const char *text, unsigned long length);
