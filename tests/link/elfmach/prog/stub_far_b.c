/* Compiled in the other instruction set than stub_main.c on ARM. */
__attribute__((section(".far"))) int far_b(int x) { return x + 20; }

int near_c(int x) { return x + 30; }
