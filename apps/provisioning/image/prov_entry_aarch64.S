// The image's first byte: the kernel enters here with (2, 1) in x0 and x1.
// The stack pointer is set to the end of the 128-byte start-up stack at the
// start of the image data, then the start-up code runs on it.
    .section .text.vesk_entry, "ax"
    .global vesk_image_entry
    .type vesk_image_entry, %function
vesk_image_entry:
    mov     x19, x0
    mov     x20, x1
    bl      prov_image_locate       // x0: the image data, its first 128 bytes the stack
    add     x0, x0, #128
    mov     sp, x0
    mov     x0, x19
    mov     x1, x20
    b       vesk_app_entry
    .size vesk_image_entry, . - vesk_image_entry
