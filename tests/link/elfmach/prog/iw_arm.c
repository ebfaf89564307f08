/* ARM half of a program that calls between ARM and Thumb code in both
   directions, directly and through a table of function addresses. */
#include "prog.h"

int thumb_square(int x);
int thumb_calls_arm(int x);
int arm_add3(int x);

int arm_add3(int x) { return x + 3; }

/* function addresses in data: a Thumb function's has bit 0 set */
int (*const table[])(int) = {thumb_square, arm_add3};
/* (S + A) | 1 for a Thumb function: the same address as thumb_square's
   (volatile, so that the compiler does not answer the comparison) */
const char *volatile odd_addend = (const char *)thumb_square + 1;
int (*volatile square_ptr)(int) = thumb_square;

static void put_text(const char *s)
{
    unsigned long n = 0;
    while (s[n])
        n++;
    sys_write(1, s, n);
}

static void put_byte_hex(unsigned v)
{
    static const char digits[] = "0123456789abcdef";
    char buf[3] = {digits[(v >> 4) & 15], digits[v & 15], '\n'};
    sys_write(1, buf, sizeof buf);
}

int main(void)
{
    int a = thumb_square(7);          /* 49: ARM calls Thumb */
    int b = thumb_calls_arm(5);       /* 18: Thumb calls ARM */
    int c = table[0](6) + table[1](1); /* 36 + 4 */
    put_text("ARM to Thumb, Thumb to ARM, through the table:\n");
    put_byte_hex((unsigned)a);
    put_byte_hex((unsigned)b);
    put_byte_hex((unsigned)c);
    put_text((unsigned long)table[0] & 1 ? "Thumb address odd\n" : "Thumb address even\n");
    put_text(odd_addend == (const char *)square_ptr ? "thumb_square+1 is its address\n"
                                                     : "thumb_square+1 is not its address\n");
    return a + b + c - 65; /* 42 */
}
