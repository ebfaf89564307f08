// The command line: defaults of the link state, the option parser, list
// files (-F) and the preparation of library flavours before the link.
#pragma once

#include "../base/model.h"

// Clears *gv and sets the defaults every link starts from.
void set_default_options(GlobalVars* gv);
// Applies the arguments argv[1..argc-1] to *gv, left to right. Prints the
// usage text and exits for no arguments, a lone "?" word and -h; prints the
// version and the target list and exits for -v; fatal option errors exit.
void parse_options(GlobalVars* gv, int argc, const char* const argv[]);
// Appends every name of the list file at path to the inputs, with the given
// underscore flags.
void read_list_file(GlobalVars* gv, const char* path, uint16_t flags);
// Sorts the flavours and allocates the flavour path buffer.
void prepare_flavours(GlobalVars* gv);
// The -v output: version, default target and all target names; exits 0.
[[noreturn]] void show_version_and_targets(GlobalVars* gv);
