// Normal-world test payload entry (EL2): stack, zeroed data, then the C++
// body, which receives the entry's x0 and x1 unchanged. payload_smc issues
// one SMC with x0..x7 from an array and stores the returned x0..x7 back.

    .section .text.entry, "ax"
    .global payload_entry
payload_entry:
    ldr     x9, =__stack_top
    mov     sp, x9
    ldr     x9, =__bss_start
    ldr     x10, =__bss_end
1:  cmp     x9, x10
    b.hs    2f
    str     xzr, [x9], #8
    b       1b
2:  bl      payload_main
3:  b       3b

    .section .text, "ax"
    .global payload_smc
payload_smc:
    stp     x29, x30, [sp, #-32]!
    str     x0, [sp, #16]
    mov     x8, x0
    ldp     x0, x1, [x8, #0]
    ldp     x2, x3, [x8, #16]
    ldp     x4, x5, [x8, #32]
    ldp     x6, x7, [x8, #48]
    smc     #0
    ldr     x8, [sp, #16]
    stp     x0, x1, [x8, #0]
    stp     x2, x3, [x8, #16]
    stp     x4, x5, [x8, #32]
    stp     x6, x7, [x8, #48]
    ldp     x29, x30, [sp], #32
    ret
