/* Normal-world test payload: entered at EL2 above the board's device tree at the start of RAM. */
ENTRY(payload_entry)
SECTIONS
{
    . = 0x40200000;
    .text : { KEEP(*(.text.entry)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : ALIGN(16) { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(16); __bss_end = .; }
    . = ALIGN(16);
    . += 0x4000;
    __stack_top = .;
    /DISCARD/ : { *(.comment) *(.eh_frame*) *(.note*) }
}
