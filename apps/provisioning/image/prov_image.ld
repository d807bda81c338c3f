/* provisioning_app's position-independent image: the entry at its first
   byte, then code, read-only data, the relocations and writable data. */
ENTRY(vesk_image_entry)
SECTIONS
{
  . = 0;
  .text : { *(.text.vesk_entry) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .hash : { *(.hash) }
  .gnu.hash : { *(.gnu.hash) }
  .rela.dyn : { *(.rela.dyn) *(.rela.*) }
  . = ALIGN(4096);
  .data.rel.ro : { *(.data.rel.ro .data.rel.ro.*) }
  .dynamic : { *(.dynamic) }
  .got : { *(.got) *(.got.plt) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.interp) }
}
