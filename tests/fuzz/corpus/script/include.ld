INCLUDE nothere.ld
SECTIONS { .text : { INCLUDE "also/missing.ld" *(.text) } }
