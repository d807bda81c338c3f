// Test images only: a tiny program run at EL0 by the test SMC 0x3f000010.
// It uses FP/SIMD (the first use traps once), makes three system calls
// whose answers feed the next call, and ends with a store to page 0, which
// is not mapped.
#if defined(TZBSP_TEST_SERVICES)

    .section .text.el0_test, "ax"
    .balign 4096
    .global tzbsp_test_el0_program
tzbsp_test_el0_program:
    mov     sp, x13
    fmov    d0, #1.5
    fadd    d0, d0, d0
    fcvtzs  x1, d0
    add     x1, x1, x3
    mov     x0, #0x11
    svc     #0
    mov     x1, x0
    mov     x0, #0x22
    svc     #0
    mov     x1, x0
    mov     x0, #0x33
    svc     #0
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
