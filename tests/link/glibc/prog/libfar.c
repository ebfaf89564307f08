/* A shared object whose code calls a function placed 64 MB away (.far),
   which calls back and into the C library through the linkage table: all
   three calls go through position-independent stubs. */
#include <stdlib.h>

__attribute__((visibility("hidden"), noinline)) int near_one(int x) { return x + 1; }

__attribute__((noinline, section(".far"))) static int far_add(int x, const char* s)
{
    return near_one(x) + (int)strtol(s, 0, 10);
}

int far_entry(int x, const char* s) { return far_add(x, s); }
