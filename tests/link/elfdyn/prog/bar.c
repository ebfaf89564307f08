/* libbar: exported functions and data, a pointer table needing relative
   relocations, calls into libfoo through its own PLT, a constructor. */
int foo_add(int, int);
extern int foo_counter;
int bar_data = 100;
static int bar_init_done;
static int one(void) { return 1; }
static int two(void) { return 2; }
int (*bar_table[])(void) = {one, two};
const char *bar_names[] = {"one", "two"};
__attribute__((constructor)) static void bar_ctor(void) { bar_init_done = 42; }
int bar_initialised(void) { return bar_init_done; }
int bar_sum(int a, int b) { return foo_add(a, b) + foo_add(0, 0) + bar_table[1]() + (bar_names[1][1] == 'w'); }
int bar_foo_counter(void) { return foo_counter; }
int *bar_data_addr(void) { return &bar_data; }
