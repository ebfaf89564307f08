SECTIONS {
  OVERLAY : { .a { *(.text) } .b { *(.data) } } > ram AT> rom
  x = __load_start_a + __load_stop_b;
}
