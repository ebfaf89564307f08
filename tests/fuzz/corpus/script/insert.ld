SECTIONS {
  OVERLAY : { .o1 { *(.data) } .o2 { *(.bss) } }
}
INSERT AFTER .text;
SECTIONS { .x : { *(.x) } }
INSERT BEFORE .nothing
