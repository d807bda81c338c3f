/* Trusted images: position-independent, at most seven program headers.
   The first (NULL) covers the ELF header and the program headers, the second
   (NULL, flags 0x2000000) is where the hash-segment tool puts the hash
   segment, then five loadable segments: text (the entry first, the loader
   marker as its last 16 bytes), read-only data, writable data, the dynamic table and, last,
   the relative relocations the loader applies. */
PHDRS
{
  headers PT_NULL FILEHDR PHDRS;
  hash PT_NULL FLAGS(0x2000000);
  text PT_LOAD FLAGS(5);
  rodata PT_LOAD FLAGS(4);
  data PT_LOAD FLAGS(6);
  dynamic PT_LOAD FLAGS(6);
  relocs PT_LOAD FLAGS(4);
}
SECTIONS
{
  . = 0;
  .text : { *(.text.vesk_entry) *(.text.image_entry) *(.text .text.*)
            KEEP(*(.loader_marker)) } :text
  . = ALIGN(4096);
  /* An image may start its read-only data with words the kernel reads
     before anything else (the common library's kernel table address). */
  .rodata : { KEEP(*(.image_head)) *(.rodata .rodata.*) } :rodata
  /* The dynamic symbol and string tables keep sections of their own in the
     read-only segment: folded into .rodata, the linker writes them over its
     start (the string table's leading zero replaced its first byte). */
  .dynsym : { *(.dynsym) } :rodata
  .dynstr : { *(.dynstr) } :rodata
  .hash : { *(.hash) } :rodata
  .gnu.hash : { *(.gnu.hash) } :rodata
  . = ALIGN(4096);
  .data : { *(.data.rel.ro .data.rel.ro.*) *(.got) *(.got.plt) *(.data .data.*)
            *(.bss .bss.*) *(COMMON) } :data
  . = ALIGN(4096);
  .dynamic : { *(.dynamic) } :dynamic
  . = ALIGN(4096);
  .rela.dyn : { *(.rela.dyn) *(.rela.*) } :relocs
  .rel.dyn : { *(.rel.dyn) *(.rel.*) } :relocs
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) }
}
