/* The firmware's program: constructors of two priorities and one without,
   initialised data copied from flash, cleared .bss, constant strings and
   tables; everything it finds is printed. */
#include "firmware.h"

static char order[8];
static int norder;
int counter = 40;
int table[4] = {1, 1, 2, 3};
unsigned zeroes[16];

__attribute__((constructor(200))) static void late(void)
{
    order[norder++] = 'L';
}

__attribute__((constructor(101))) static void early(void)
{
    order[norder++] = 'E';
    counter++;
}

__attribute__((constructor)) static void plain(void)
{
    order[norder++] = 'P';
}

static void put_number(unsigned n)
{
    char buf[12];
    int i = sizeof buf - 1;
    buf[i] = 0;
    do {
        buf[--i] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    put_string(buf + i);
}

static const char *const names[] = {"zero", "one", "two", "three"};

int main(void)
{
    unsigned sum = 0, i;
    for (i = 0; i < sizeof zeroes / sizeof zeroes[0]; i++)
        sum |= zeroes[i];
    put_string("Hello from the firmware\n");
    put_string("constructors: ");
    put_string(order);
    put_string("\ncounter: ");
    put_number((unsigned)++counter);
    put_string("\ntable: ");
    for (i = 0; i < 4; i++) {
        put_string(names[table[i]]);
        put_string(i < 3 ? " " : "\n");
    }
    put_string(sum == 0 ? "bss: clear\n" : "bss: dirty\n");
    return 0;
}
