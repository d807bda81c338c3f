// The first word of the image's first data segment: where the kernel finds
// the library's kernel table when it registers the library. The section is
// writable so that the relative relocation of the word is no text
// relocation; the kernel applies it before it maps the image read-only.
    .section .image_head, "aw"
    .balign 8
    .global vortal_head
vortal_head:
    .quad   vortal_kernel_table
