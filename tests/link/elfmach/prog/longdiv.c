/* 64-bit division and remainder, which 32-bit machines leave to libgcc
   (__udivdi3, __umoddi3, __divdi3, __moddi3). Prints in hex, so that the
   printing itself divides nothing. */
#include "prog.h"

static void put_text(const char *s)
{
    unsigned long n = 0;
    while (s[n])
        n++;
    sys_write(1, s, n);
}

static void put_hex64(unsigned long long v)
{
    static const char digits[] = "0123456789abcdef";
    char buf[19];
    int i;
    buf[0] = '0';
    buf[1] = 'x';
    for (i = 0; i < 16; i++)
        buf[2 + i] = digits[(v >> (60 - 4 * i)) & 15];
    buf[18] = '\n';
    sys_write(1, buf, sizeof buf);
}

/* volatile, so that the compiler cannot fold the divisions */
volatile unsigned long long unum = 0x123456789abcdef0ULL;
volatile unsigned long long uden = 0x12345ULL;
volatile long long snum = -0x76543210fedcbaLL;
volatile long long sden = 0x1234567LL;

int main(void)
{
    unsigned long long q = unum / uden, r = unum % uden;
    long long sq = snum / sden, sr = snum % sden;
    put_text("unsigned quotient, remainder:\n");
    put_hex64(q);
    put_hex64(r);
    put_text("signed quotient, remainder:\n");
    put_hex64((unsigned long long)sq);
    put_hex64((unsigned long long)sr);
    /* the identities hold only if every routine computed its part */
    return q * uden + r == unum && sq * sden + sr == snum ? 42 : 1;
}
