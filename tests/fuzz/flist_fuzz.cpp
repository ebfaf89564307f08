// libFuzzer entry for -F lists: the input is a list file, written to a
// scratch file and read like -F's argument, its names queued as inputs. The
// seeds are in tests/fuzz/corpus/flist/ (make fuzz runs it with them).
//
// Fatal errors end the link with exit(); here exit() returns to the fuzz
// entry instead, so that those inputs count as handled.
#include "driver/options.h"
#include "engine/linker.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static jmp_buf back_to_entry;
static bool in_entry;

extern "C" void exit(int status) noexcept
{
    if (in_entry)
        longjmp(back_to_entry, 1);
    fflush(nullptr);
    _exit(status);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/quarn-flist-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        abort();

    GlobalVars* gv = &gvars;
    set_default_options(gv);
    initlist(&gv->inputlist);
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");
    in_entry = true;
    if (!setjmp(back_to_entry)) {
        read_list_file(gv, path, 0);
        // Empty names ("" or a separator run) are never queued.
        for (InputEntry* e : each<InputEntry>(gv->inputlist))
            if (!e->name[0])
                abort();
    }
    in_entry = false;
    unlink(path);
    fclose(stderr);
    stderr = saved;
    return 0;
}
