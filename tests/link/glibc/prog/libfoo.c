/* A shared library: exported functions and data, calls into libc through
   its PLT, a constructor, pointer tables that need relative relocations,
   and a weak reference the program resolves. */
#include <stdio.h>
#include <string.h>
int foo_counter = 40;
const char *foo_names[] = {"zero", "one", "two"};
static int ready;
__attribute__((constructor)) static void foo_init(void) { ready = 1; foo_counter += 2; }
int foo_ready(void) { return ready; }
static int twice(int x) { return 2 * x; }
static int thrice(int x) { return 3 * x; }
int (*const foo_ops[])(int) = {twice, thrice};
int foo_apply(int i, int x) { return foo_ops[i](x); }
void foo_say(const char *what) { printf("foo says %s (%zu)\n", what, strlen(what)); }
extern int main_value(void) __attribute__((weak));
int foo_ask_main(void) { return main_value ? main_value() : -1; }
