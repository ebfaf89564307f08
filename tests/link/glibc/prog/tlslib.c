/* Thread-local data of a shared library: exported (general-dynamic from
   -fPIC code), local (local-dynamic), hidden (general-dynamic of a name no
   other module may preempt) and initial-exec (the module needs static TLS);
   and the program's own thread-local data, which the program exports. */
__thread int lib_tls = 7;
static __thread int lib_local = 3;
__thread int lib_bss;
__attribute__((visibility("hidden"))) __thread int lib_hidden = 11;
__attribute__((tls_model("initial-exec"))) __thread int lib_ie = 13;

int lib_sum(void) { return lib_tls + lib_local + lib_bss + lib_hidden + lib_ie; }
void lib_bump(void) { lib_tls++; lib_local++; lib_bss += 2; lib_hidden++; lib_ie++; }
int *lib_addr(void) { return &lib_local; }

extern __thread int prog_tls;
int lib_prog(void) { return prog_tls; }
