# Relocations whose ELF offset is that of the instruction word (14-bit
# branches, SDA21) beside half-word ones (@ha/@l).
        .text
        .globl f
f:      beqa  target_abs
        bdnz+ ext_loop
        bnea  0x1000
        lwz   3, svar@sda21(0)
        addis 4, 0, ext@ha
        addi  4, 4, ext@l
        blr
