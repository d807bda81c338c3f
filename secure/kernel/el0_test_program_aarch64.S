// Test images only: a tiny program run at EL0 by the test SMC 0x3f000010.
// It uses FP/SIMD (the first use traps once), makes three system calls
// through the gate (set the application word, read it back, the
// no-operation call with the word plus 2 as its argument), and ends with a
// store to page 0, which is not mapped.
#if defined(TZBSP_TEST_SERVICES)

    .section .text.el0_test, "ax"
    .balign 4096
    .global tzbsp_test_el0_program
tzbsp_test_el0_program:
    mov     sp, x13
    fmov    d0, #1.5
    fadd    d0, d0, d0
    fcvtzs  x1, d0
    add     x4, x1, x3
    mov     w0, #-0xf7
    svc     #0x1400
    mov     w0, #-0xf6
    svc     #0x1400
    add     x4, x0, #2
    mov     w0, #-0x32
    svc     #0x1401
    mov     x2, #0x1230
    str     x0, [x2]
1:  b       1b
    // The page holds nothing else.
    .balign 4096

    .section .bss.el0_test, "aw", %nobits
    .balign 4096
    .global tzbsp_test_el0_stack
tzbsp_test_el0_stack:
    .space 4096

#endif
