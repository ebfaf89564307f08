/* What the program needs from its system: writing to standard output. */
void sys_write(const char *text, int length);
