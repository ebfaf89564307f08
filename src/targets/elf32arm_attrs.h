// ARM build attributes (.ARM.attributes, SHT_ARM_ATTRIBUTES): what the
// objects of a link say about the architecture and the ABI they were built
// for, merged into the one section an ARM ELF output carries.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t SHT_ARM_ATTRIBUTES = 0x70000003;

// The attributes section of one linked object, in link order.
struct ArmAttrInput {
    const char* name; // for messages
    const uint8_t* data;
    uint32_t size;
};

// The merged section's contents: format 'A', the "aeabi" attributes (and
// the "gnu" ones of the first object), merged as GNU ld merges them.
// Conflicts GNU ld refuses are errors, its doubts warnings. Empty when
// nothing is left to say (no section is then written).
std::vector<uint8_t> arm_merge_attributes(const std::vector<ArmAttrInput>& inputs);
