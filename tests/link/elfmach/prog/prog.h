/* A small freestanding program for the ELF back-end tests: Linux system
   calls through start_<machine>.S, output through put_*(). */
long sys_write(int fd, const void *buf, unsigned long n);
void sys_exit(int code) __attribute__((noreturn));

void put_str(const char *s);
void put_dec(long v);
void put_hex(unsigned long v);

/* util archive */
int lib_add(int a, int b);
int lib_mul(int a, int b);
int lib_chain(int a);

/* weak default handler (weakdef.c), overridden by strong.c */
void handler(void);
void run_handler(void);
extern int tunable;
