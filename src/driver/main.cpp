// quarn: reads the command line into the one link state, then runs the link
// phases in their fixed order and exits with the status the diagnostics
// have recorded.
#include "engine/linker.h"
#include "gnuline.h"
#include "options.h"

int main(int argc, char* argv[])
{
    GlobalVars* gv = &gvars;
    set_default_options(gv);
    // Called as ld (by a compiler driver, say), quarn reads GNU ld's line.
    if (argc > 0 && is_gnu_ld_name(argv[0]))
        parse_gnu_options(gv, argc, argv);
    else
        parse_options(gv, argc, argv);
    prepare_flavours(gv);

    linker_init(gv);
    linker_load(gv);
    linker_resolve(gv);
    linker_relrefs(gv);
    linker_dynprep(gv);
    linker_join(gv);
    linker_stubs(gv);
    linker_mapfile(gv);
    linker_copy(gv);
    linker_relocate(gv);
    linker_write(gv);
    linker_finish(gv);
    linker_cleanup(gv);
    return gv->return_code;
}
