/*
 * Defines handler as a strong symbol, which wins over a weak definition.
 */
#include "prog.h"

void handler(void) { put_str("strong handler\n"); }
