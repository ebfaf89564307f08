/* Never needed: pulling it in would fail on its undefined reference. */
extern int no_such_symbol;
int lib_unused(void) { return no_such_symbol; }
