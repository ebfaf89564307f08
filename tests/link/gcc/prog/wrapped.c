int counted(int x) { return x * 2; }
/* a reference to a symbol its own file defines is not wrapped */
int self_call(void) { return counted(3); }
