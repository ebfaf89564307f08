// MiNT executables: an a.out image inside an Atari TOS program. The first
// 28 bytes are the TOS header, the next 228 an a.out header with a jump to
// the entry, so TOS itself loads and relocates the program.
#include "t_aout.h"

#include "../engine/linker.h"

#include <cstring>

extern TargetFormat default_aoutmint;

constexpr uint32_t MINT_HDRSIZE = 256;
constexpr uint32_t MINT_TEXTOFF = 0xe4; // text behind the header, from the TOS text start

static int aoutmint_identify(GlobalVars*, const char*, uint8_t*, unsigned long, bool) { return 0; }

static void aoutmint_writeobject(GlobalVars*, FILE*) { error(62); }
static void aoutmint_writeshared(GlobalVars*, FILE*) { error(129); }

static void aoutmint_writeexec(GlobalVars* gv, FILE* f)
{
    TargetFormat* tf = dest_fmt(gv);
    LinkedSection* secs[3];
    aout_fold_sections(gv, secs);
    if (!secs[0])
        fatal(97, tf->name, ".text");
    SegmentSizes sz = aout_segment_sizes(gv, secs);

    AoutSymtab* st = aout_build_symtab(gv, secs, true, false);
    for (int k = 0; k < 2; k++)
        if (secs[k])
            calc_relocs(gv, secs[k]);
    TosRelocTable rt = tos_make_reloctable(gv, secs);

    uint32_t nsyms = aout_symtab_count(st);
    uint32_t strsize = aout_strtab_size(st);
    int64_t stksize = aout_symtab_value(st, "__stksize");

    uint8_t h[MINT_HDRSIZE];
    memset(h, 0, sizeof h);
    write16be(h, 0x601a);
    write32be(h + 2, sz.text + (MINT_HDRSIZE - 28));
    write32be(h + 6, sz.data);
    write32be(h + 10, sz.bss);
    write32be(h + 14, nsyms * AOUT_NLISTSIZE + strsize);
    write32be(h + 18, 0x4d694e54); // "MiNT"
    write32be(h + 22, gv->tos_flags);
    // move.l 0x1a(pc),d0 ; jmp -6(pc,d0.l): jumps to the a.out entry.
    static const uint8_t jump[8] = {0x20, 0x3a, 0x00, 0x1a, 0x4e, 0xfb, 0x08, 0xfa};
    memcpy(h + 28, jump, sizeof jump);
    write32be(h + 36, NMAGIC);
    write32be(h + 40, sz.text);
    write32be(h + 44, sz.data);
    write32be(h + 48, sz.bss);
    write32be(h + 52, nsyms * AOUT_NLISTSIZE);
    write32be(h + 56, MINT_TEXTOFF);
    // The relocation table follows the string table.
    write32be(h + 68, MINT_HDRSIZE + sz.text + sz.data + nsyms * AOUT_NLISTSIZE + strsize);
    write32be(h + 72, rt.size);
    if (stksize >= 0)
        write32be(h + 76, static_cast<uint32_t>(stksize + 28));
    fwritex(f, h, sizeof h);

    aout_write_contents(f, secs[0], sz.text);
    if (secs[1])
        aout_write_contents(f, secs[1], sz.data);
    aout_write_symtab(f, st);
    aout_write_strtab(f, st);
    fwritex(f, rt.bytes, rt.size);
}

TargetFormat default_aoutmint = {
    .name = "aoutmint",
    .exeldscript = aout_mint_script,
    .headersize = aout_headersize,
    .identify = aoutmint_identify,
    .readconv = aoutstd_readconv,
    .targetlink = aout_targetlink,
    .lnksym = aout_lnksym,
    .setlnksym = aout_setlnksym,
    .writeobject = aoutmint_writeobject,
    .writeshared = aoutmint_writeshared,
    .writeexec = aoutmint_writeexec,
    .bssname = ".bss",
    .baseoff = 0x8000,
    .rtab_format = RTAB_STANDARD,
    .rtab_mask = RTAB_STANDARD,
    .endianness = 1,
    .addr_bits = 32,
    .flags = TFF_ADDRSEQ,
};
