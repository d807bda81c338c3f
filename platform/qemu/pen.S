// Holding pen for the secondary CPUs: each waits for its mailbox to hold an
// entry address (written by the power-up code, followed by SEV), clears the
// mailbox so that the next power-down waits again, and jumps there at EL3.

#define PEN_BASE 0x0efff000

    .section .text.cold, "ax"
    .global tzbsp_qemu_pen
tzbsp_qemu_pen:
    mrs     x9, mpidr_el1
    and     x10, x9, #0xff
    ubfx    x11, x9, #8, #8
    add     x10, x10, x11, lsl #1
    ldr     x9, =PEN_BASE + 8
    add     x9, x9, x10, lsl #3
1:  wfe
    ldr     x10, [x9]
    cbz     x10, 1b
    str     xzr, [x9]
    dsb     sy
    br      x10
