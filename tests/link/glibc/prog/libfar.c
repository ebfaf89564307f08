/* A shared object whose code calls a function placed 64 MB away (.far),
   which calls back: both calls go through position-independent stubs. */
__attribute__((visibility("hidden"), noinline)) int near_one(int x) { return x + 1; }

__attribute__((noinline, section(".far"))) static int far_add(int x) { return near_one(x) + 40; }

int far_entry(int x) { return far_add(x); }
