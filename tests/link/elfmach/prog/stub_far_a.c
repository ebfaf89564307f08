/* 64 MB away from the caller (see stub.ld); calls back into .text. */
int back(int);

__attribute__((section(".far"))) int far_a(int x) { return back(x) + 10; }
