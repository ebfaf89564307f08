/* A shared object: functions, data the program copies, a callback and the
   address of its own function, which must equal the program's. */
int foo_counter = 5;
int foo_table[4] = {1, 2, 3, 4};
int foo_add(int a, int b) { foo_counter++; return a + b; }
int foo_call(int (*cb)(int), int x) { return cb(x) + 1; }
void *foo_addr(void) { return (void *)foo_add; }

/* a symbol the program defines: found only when the program exports it */
extern int prog_value __attribute__((weak));
int foo_prog_value(void) { return &prog_value ? prog_value : -1; }
