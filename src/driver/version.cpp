// The usage and version texts of the command line.
#include "options.h"
#include "../base/support.h"
#include "../base/model.h"

#include <cstdio>
#include <cstdlib>

// The date and time this file was compiled, in the form "Jun  1 2015, 16:19:55".
static const char build_date[] = __DATE__ ", " __TIME__;

// Prints and returns, so that show_usage and show_version_and_targets can both start with it and
// go on with their own text before they exit.
void show_version()
{
    // The date belongs to the compilation of this source alone; a rebuild that recompiles only
    // other sources leaves the old one in the output.
    printf("quarn V0.15\nbuild date: %s\n", build_date);
}

namespace {
struct OptionHelp {
    const char* option;
    const char* description;
};
// Rows are printed in this order. The range loop in show_usage takes its bounds from the array
// type, so no end mark is needed, unlike in fff. The synopsis there is a separate literal, so a
// new option has to be entered in both places.
constexpr OptionHelp option_help[] = {
    {"<input-files>", "object files and libraries to link"},
    {"-F<file>", "read a list of input files from <file>"},
    {"-o<output>", "output file name"},
    {"-b<target>", "output file format"},
    {"-l<libspec>", "link with specified library (static or dynamic)"},
    {"-L<libpath>", "add search path for libraries"},
    {"-f<flavour>", "add a library flavour"},
    {"-rpath<path>", "add search path for dynamic linker"},
    {"-e<entrypoint>", "address of program's entry point"},
    {"-interp <path>", "set interpreter path (dynamic linker for ELF)"},
    {"-y<symbol>", "trace symbol accesses by the linker"},
    {"-P<symbol>", "protect symbol from stripping"},
    {"-u<symbol>", "mark a symbol as undefined"},
    {"-defsym <sym=exp>", "define a symbol as the value of an expression"},
    {"-T<script>", "use linker script for output file"},
    {"-Ttext <address>", "define start address of first section"},
    {"-B<mode>", "link mode: static, dynamic, shareable, symbolic"},
    {"-EB/-EL", "set big-endian/little-endian mode"},
    {"-V<version>", "minimum version of shared object"},
    {"-C<constr.type>", "Set type of con-/destructors to scan for"},
    {"-minalign <val>", "Minimal section alignment (default 0)"},
    {"-baseoff <offset>", "offset for base relative relocations"},
    {"-fixunnamed", "unnamed sections are named according to their type"},
    {"-nostdlib", "don't use default search path"},
    {"-multibase", "don't auto-merge base-relative accessed sections"},
    {"-textbaserel", "allow base-relative access on code sections"},
    {"-tos-flags <val>", "sets TOS flags, refer to documentation"},
    {"-shared", "generate shared object"},
    {"-soname <name>", "set real name of shared object"},
    {"-export-dynamic", "export all global symbols as dynamic symbols"},
    {"-osec", "output each section as an individual file"},
    {"-Rstd", "standard relocation table"},
    {"-Radd", "relocation table with addends"},
    {"-Rshort", "relocation table with short offsets"},
    {"-d", "force allocation of common symbols (also -dc,-dp)"},
    {"-da", "force allocation of address symbols (PowerOpen)"},
    {"-sc", "merge all code sections"},
    {"-sd", "merge all data and bss sections"},
    {"-t", "trace file accesses by the linker"},
    {"-threads <n>", "use n threads (default: the number of cores)"},
    {"-M", "print segment mappings and symbol values"},
    {"-n", "no page alignment"},
    {"-q", "keep relocations in the final executable"},
    {"-r", "generate relocatable object"},
    {"-s", "strip all symbols"},
    {"-S", "strip debugging symbols only"},
    {"-x", "discard all local symbols"},
    {"-X", "discard temporary local symbols"},
    {"-w", "suppress warnings"},
    {"-v", "print version and implemented targets"},
    {"-h", "shows this help text"},
};
} // namespace

// Ends the process with status 0 even when it is shown because no arguments were given, so a
// calling script cannot tell that case from -h by the status.
void show_usage()
{
    show_version();
    // The text is an argument of "%s\n" and not the format itself, so a percent sign in it would
    // print as it stands. The adjacent literals join into one string, which is why each piece but
    // the last ends with a blank.
    printf("%s\n", "Usage: quarn [-dhnqrstvwxMRSX] [-B linkmode] [-b targetname] [-baseoff offset] "
                   "[-C constructor-type] [-da] [-dc] [-defsym symbol=expression] [-dp] [-EB] [-EL] [-e entrypoint] [-export-dynamic] "
                   "[-f flavour] [-fixunnamed] [-F filename] [-interp path] [-L library-search-path] "
                   "[-l library-specifier] [-minalign value] [-multibase] [-nostdlib] [-o filename] [-osec] "
                   "[-rpath path] [-sc] [-sd] [-shared] [-soname name] [-static] [-T filename] [-Ttext addr] "
                   "[-textbaserel] [-threads n] [-tos-flags/fastload/fastram/private/global/super/readable] [-u symbol] "
                   "[-V version] [-y symbol] [-P symbol] input-files...");
    printf("\nOptions:\n");
    // The option is padded on the right to 18 columns: "-o<output>" has 10 characters and gets 8
    // blanks, "-defsym <sym=exp>" has 17 and gets one. Nothing is cut, so an option of 18
    // characters or more would run straight into its description.
    for (const OptionHelp& o : option_help)
        printf("%-18s%s\n", o.option, o.description);
    exit(0);
}

// Reads the name of the current output format, so gv must already hold a valid one when this is
// called.
void show_version_and_targets(GlobalVars* gv)
{
    show_version();
    // The line is left open after the colon, as the target names follow on it.
    printf("Standard library path: \nDefault target: %s\nSupported targets:", dest_fmt(gv)->name);
    // Each name brings its own leading blank, which separates it from the colon or the name
    // before. The loop ends at the nullptr entry of fff, so the list has the order of that table.
    for (int i = 0; fff[i]; i++)
        printf(" %s", fff[i]->name);
    printf("\n");
    // The declaration promises [[noreturn]], and this call keeps that promise; it also flushes the
    // buffered output.
    exit(0);
}
