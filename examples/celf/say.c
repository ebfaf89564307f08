#include "sys.h"

void say(const char *text)
{
    unsigned long n = 0;
    while (text[n])
        n++;
    sys_print(text, n);
}

void say_number(int n)
{
    char buf[12];
    int i = sizeof buf;
    buf[--i] = 0;
    do {
        int d = 0;
        while (n >= 10) { /* no division: 68000 code would need a helper */
            n -= 10;
            d++;
        }
        buf[--i] = (char)('0' + n);
        n = d;
    } while (n);
    say(buf + i);
}

/* Replaced by the system layer when it knows its name. */
__attribute__((weak)) const char *system_name(void) { return "an unknown system"; }
