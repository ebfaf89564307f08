/* Indirect functions: an exported one and a local one, chosen by the same
   resolver when the module is loaded. */
static int impl_a(int x) { return x + 1; }
static int impl_b(int x) { return x * 2; }
int chosen = 2;
static void *pick(void) { return chosen == 2 ? (void *)impl_b : (void *)impl_a; }
int twice(int) __attribute__((ifunc("pick")));
static int hidden_fn(int) __attribute__((ifunc("pick")));
int lib_call(int x) { return twice(x) + hidden_fn(x); }
int (*lib_ptr(void))(int) { return twice; }
