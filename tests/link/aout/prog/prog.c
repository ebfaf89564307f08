/* Sums table into counter, then prints "sum is 12": the 2 and the 10 are read back through the
   addresses in ptrs. */
static const char greet[] = "sum is ";
int counter;
int table[4] = {1, 2, 3, 4};
int *ptrs[2] = {&table[1], &counter};
extern void out(const char *s, int n);
static void outnum(int v) { char b[12]; int i = 11; b[i] = '\n'; do { b[--i] = '0' + v % 10; v /= 10; } while (v); out(b + i, 12 - i); }
int main(void) { int s = 0; for (int i = 0; i < 4; i++) s += table[i]; counter = s; out(greet, sizeof greet - 1); outnum(*ptrs[0] + *ptrs[1]); return 3; }
