/* The demo program: the same source for Linux (ELF) and AmigaOS (hunk). */
#include "sys.h"

struct planet {
    const char *name;
    int moons;
};

static const struct planet planets[] = {
    {"Mercury", 0}, {"Venus", 0}, {"Earth", 1}, {"Mars", 2}, {"Jupiter", 95},
};
const struct planet *largest = &planets[4]; /* a pointer in data to data */
int total_moons;                            /* bss */

void say(const char *text);
void say_number(int n);
const char *system_name(void);

int main(void)
{
    unsigned i;
    say("Hello from quarn on ");
    say(system_name());
    say("!\n");
    for (i = 0; i < sizeof planets / sizeof planets[0]; i++)
        total_moons += planets[i].moons;
    say("The planets in this file have ");
    say_number(total_moons);
    say(" moons; ");
    say(largest->name);
    say(" has most of them.\n");
    return 0;
}
