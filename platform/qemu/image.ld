/* Secure image for the QEMU virt board: monitor and kernel in the board's
 * secure RAM. The cold-boot segment comes first (the entry point), then the
 * code, read-only data, data, zero-initialised data with the stacks, and the
 * kernel's heap, lock pages and translation-table pool. */
ENTRY(tzbsp_mon_entry)

SECTIONS
{
    . = 0x0e000000;
    .text.cold : { KEEP(*(.text.cold)) }
    __cold_end = .;
    .text : ALIGN(0x800) {
        __text_start = .;
        KEEP(*(.text.vectors))
        *(.text .text.*)
    }
    __mon_code_end = .;
    .rodata : ALIGN(0x1000) { __rodata_start = .; *(.rodata .rodata.*) }
    __rodata_end = .;
    .data : ALIGN(0x1000) { __data_start = .; *(.data .data.*) }
    .init_array : { *(.init_array .init_array.*) }
    .bss (NOLOAD) : ALIGN(16) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    .heap (NOLOAD) : ALIGN(0x1000) { __heap_start = .; . += 0x3b000; __heap_end = .; }
    .locks (NOLOAD) : ALIGN(0x1000) { __locks_start = .; . += 0x3000; __locks_end = .; }
    .tables (NOLOAD) : ALIGN(0x1000) { __tables_start = .; . += 0x3f000; __tables_end = .; }
    __image_end = .;
    /DISCARD/ : { *(.comment) *(.eh_frame*) *(.note*) *(.gnu.hash) }
}

ASSERT(SIZEOF(.init_array) == 0, "the image has no start-up constructors to run")
ASSERT(__bss_start - 0x0e000000 <= 0x100000, "the flash stub copies at most 1 MiB")
