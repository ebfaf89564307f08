// GNU ld's command line. Started under a name that ends in "ld" (ld,
// ld.quarn, i686-linux-gnu-ld), quarn reads the line a compiler driver
// passes to its linker and translates it into its own line, so that both
// lead to the same link.
#pragma once

#include "../base/model.h"

#include <string>
#include <vector>

// True when the program name (a path or not) calls for GNU ld's line.
bool is_gnu_ld_name(const char* argv0);

// The quarn words for GNU ld's arguments argv[1..argc-1] (without the
// program name), after @file expansion. Settings quarn's own line has no
// word for (--hash-style, --build-id, -z, --wrap, -Map, -rpath-link) go
// into *gv directly. --version and --help print and exit 0; an unknown
// option is a fatal error (status 1).
std::vector<std::string> translate_gnu_options(GlobalVars* gv, int argc, const char* const argv[]);

// translate_gnu_options, then the words through quarn's own parser.
void parse_gnu_options(GlobalVars* gv, int argc, const char* const argv[]);

// The output format GNU ld's emulation `name` selects (a FormatIndex), or -1.
int gnu_emulation_format(const char* name);
// The output format of a quarn name or a GNU BFD target name, or -1.
int gnu_oformat_format(const char* name);
