/*
 * Fills common and bss arrays, calls the archive functions directly and through a table, and
 * prints each result, so that a wrong address shows up in the text. In main, table must be filled
 * before scratch, which is computed from it, and counter set before the division and the return
 * value use it.
 */
#include "prog.h"

int counter;                 /* common with -fcommon */
int table[16];               /* common */
static int scratch[8];       /* local bss */
int zeroed = 0;              /* bss */
int initialized = 42;
int *iptr = &initialized;
int *bssptr = &scratch[3];
const char *names[] = {"alpha", "beta", "gamma", "delta"};
static int (*const ops[])(int, int) = {lib_add, lib_mul};
/* A weak reference may stay undefined; its address is then null, which main tests before choosing
   the text. */
extern void optional_hook(void) __attribute__((weak));

static const char digits[] = "0123456789abcdef";

void put_str(const char *s)
{
    unsigned long n = 0;
    while (s[n])
        n++;
    sys_write(1, s, n);
}

void put_hex(unsigned long v)
{
    char buf[2 + 2 * sizeof v + 1];
    /* Digits are stored from the end backwards, so their number need not be known first; zero
       still gives 0x0. */
    int i = sizeof buf - 1;
    buf[i] = 0;
    do {
        buf[--i] = digits[v & 15];
        v >>= 4;
    } while (v);
    buf[--i] = 'x';
    buf[--i] = '0';
    put_str(buf + i);
}

/* without division: Thumb code must not call libgcc's ARM routines */
void put_dec(long v)
{
    static const unsigned long powers[] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                           10000, 1000, 100, 10, 1};
    char buf[24];
    int n = 0, started = 0;
    unsigned i;
    /* Negating after the cast keeps the most negative long well defined. */
    unsigned long u = v < 0 ? -(unsigned long)v : (unsigned long)v;
    if (v < 0)
        buf[n++] = '-';
    for (i = 0; i < sizeof powers / sizeof powers[0]; i++) {
        int d = 0;
        while (u >= powers[i]) {
            u -= powers[i];
            d++;
        }
        /* Leading zeros are skipped, but the units digit is always written, so 0 prints as 0. */
        if (d || started || powers[i] == 1) {
            buf[n++] = digits[d];
            started = 1;
        }
    }
    buf[n] = 0;
    put_str(buf);
}

static int __attribute__((noinline)) classify(int x)
{
    switch (x) {   /* dense: a jump table with pointers into .text */
    case 0: return 11;
    case 1: return 23;
    case 2: return 35;
    case 3: return 47;
    case 4: return 59;
    case 5: return 61;
    case 6: return 73;
    default: return -1;
    }
}

int main(void)
{
    int i, sum = 0;
    for (i = 0; i < 16; i++)
        table[i] = i * i;
    /* scratch[3], read later through bssptr, becomes 121 - 3 = 118. */
    for (i = 0; i < 8; i++)
        scratch[i] = table[i + 8] - i;
    /* 5 + 100 = 105, which the 7-bit mask in the return leaves unchanged. */
    counter = lib_chain(5);
    /* The last call, with 7, takes the default: 309 - 1 = 308. */
    for (i = 0; i < 8; i++)
        sum += classify(i);

    put_str("names:");
    for (i = 0; i < 4; i++) {
        put_str(" ");
        put_str(names[i]);
    }
    put_str("\ninitialized via pointer: ");
    put_dec(*iptr);
    put_str("\nbss via pointer: ");
    put_dec(*bssptr);
    put_str("\nzeroed: ");
    put_dec(zeroed);
    put_str("\ncommon table[15]: ");
    put_dec(table[15]);
    put_str("\nops: ");
    put_dec(ops[0](6, 7));
    put_str(" ");
    put_dec(ops[1](6, 7));
    put_str("\nchain: ");
    put_dec(counter);
    put_str("\nswitch sum: ");
    put_dec(sum);
    put_str("\ntunable: ");
    put_dec(tunable);
#ifndef NO_DIVISION
    put_str("\ndivision: ");
    put_dec(1000003 / (counter + 3));
#endif
    put_str("\nhex: ");
    put_hex(0xdeadbeef);
    put_str("\nhook: ");
    put_str(optional_hook ? "present" : "absent");
    put_str("\n");
    run_handler();
    return counter & 0x7f;
}
