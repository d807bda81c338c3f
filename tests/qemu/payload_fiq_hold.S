// Register hold loops of the FIQ payload. Each loads FPCR, x0..x30 and
// q0..q31 from a pattern table (x0..x30 at 0x000, FPCR at 0x0f8, q0..q31 at
// 0x100), spins until the counter word at the address register reaches the
// target register, then stores every register into the page behind the
// counter (x0..x30 at +0x10, FPCR at +0x108, q0..q31 at +0x110), clears
// FPCR again and returns. Only the scratch register changes
// while it spins; it holds the last counter value read.
//
// payload_fiq_hold_a (table): address x28, target x27, scratch x29.
// payload_fiq_hold_b (table): address x1, target x2, scratch x0.

.macro save_callee
    stp     x29, x30, [sp, #-0xa0]!
    stp     x19, x20, [sp, #0x10]
    stp     x21, x22, [sp, #0x20]
    stp     x23, x24, [sp, #0x30]
    stp     x25, x26, [sp, #0x40]
    stp     x27, x28, [sp, #0x50]
    stp     d8, d9, [sp, #0x60]
    stp     d10, d11, [sp, #0x70]
    stp     d12, d13, [sp, #0x80]
    stp     d14, d15, [sp, #0x90]
.endm

.macro restore_callee
    ldp     x19, x20, [sp, #0x10]
    ldp     x21, x22, [sp, #0x20]
    ldp     x23, x24, [sp, #0x30]
    ldp     x25, x26, [sp, #0x40]
    ldp     x27, x28, [sp, #0x50]
    ldp     d8, d9, [sp, #0x60]
    ldp     d10, d11, [sp, #0x70]
    ldp     d12, d13, [sp, #0x80]
    ldp     d14, d15, [sp, #0x90]
    ldp     x29, x30, [sp], #0xa0
.endm

// Loads every register from the table at x0; x30 last, as it is the base.
.macro load_all
    mov     x30, x0
    ldr     x1, [x30, #0xf8]
    msr     fpcr, x1
    ldp     q0, q1, [x30, #0x100]
    ldp     q2, q3, [x30, #0x120]
    ldp     q4, q5, [x30, #0x140]
    ldp     q6, q7, [x30, #0x160]
    ldp     q8, q9, [x30, #0x180]
    ldp     q10, q11, [x30, #0x1a0]
    ldp     q12, q13, [x30, #0x1c0]
    ldp     q14, q15, [x30, #0x1e0]
    ldp     q16, q17, [x30, #0x200]
    ldp     q18, q19, [x30, #0x220]
    ldp     q20, q21, [x30, #0x240]
    ldp     q22, q23, [x30, #0x260]
    ldp     q24, q25, [x30, #0x280]
    ldp     q26, q27, [x30, #0x2a0]
    ldp     q28, q29, [x30, #0x2c0]
    ldp     q30, q31, [x30, #0x2e0]
    ldp     x0, x1, [x30, #0x00]
    ldp     x2, x3, [x30, #0x10]
    ldp     x4, x5, [x30, #0x20]
    ldp     x6, x7, [x30, #0x30]
    ldp     x8, x9, [x30, #0x40]
    ldp     x10, x11, [x30, #0x50]
    ldp     x12, x13, [x30, #0x60]
    ldp     x14, x15, [x30, #0x70]
    ldp     x16, x17, [x30, #0x80]
    ldp     x18, x19, [x30, #0x90]
    ldp     x20, x21, [x30, #0xa0]
    ldp     x22, x23, [x30, #0xb0]
    ldp     x24, x25, [x30, #0xc0]
    ldp     x26, x27, [x30, #0xd0]
    ldp     x28, x29, [x30, #0xe0]
    ldr     x30, [x30, #0xf0]
.endm

// Stores every register into the page at \a.
.macro store_all a
    stp     x0, x1, [\a, #0x10]
    stp     x2, x3, [\a, #0x20]
    stp     x4, x5, [\a, #0x30]
    stp     x6, x7, [\a, #0x40]
    stp     x8, x9, [\a, #0x50]
    stp     x10, x11, [\a, #0x60]
    stp     x12, x13, [\a, #0x70]
    stp     x14, x15, [\a, #0x80]
    stp     x16, x17, [\a, #0x90]
    stp     x18, x19, [\a, #0xa0]
    stp     x20, x21, [\a, #0xb0]
    stp     x22, x23, [\a, #0xc0]
    stp     x24, x25, [\a, #0xd0]
    stp     x26, x27, [\a, #0xe0]
    stp     x28, x29, [\a, #0xf0]
    str     x30, [\a, #0x100]
    stp     q0, q1, [\a, #0x110]
    stp     q2, q3, [\a, #0x130]
    stp     q4, q5, [\a, #0x150]
    stp     q6, q7, [\a, #0x170]
    stp     q8, q9, [\a, #0x190]
    stp     q10, q11, [\a, #0x1b0]
    stp     q12, q13, [\a, #0x1d0]
    stp     q14, q15, [\a, #0x1f0]
    stp     q16, q17, [\a, #0x210]
    stp     q18, q19, [\a, #0x230]
    stp     q20, q21, [\a, #0x250]
    stp     q22, q23, [\a, #0x270]
    stp     q24, q25, [\a, #0x290]
    stp     q26, q27, [\a, #0x2b0]
    stp     q28, q29, [\a, #0x2d0]
    stp     q30, q31, [\a, #0x2f0]
.endm

.macro hold name, a, t, s
    .global \name
    .balign 4
\name:
    save_callee
    load_all
1:  ldr     \s, [\a]
    cmp     \s, \t
    b.lo    1b
    store_all \a
    mrs     \s, fpcr
    str     \s, [\a, #0x108]
    msr     fpcr, xzr
    restore_callee
    ret
.endm

    .section .text, "ax"
    hold payload_fiq_hold_a, x28, x27, x29
    hold payload_fiq_hold_b, x1, x2, x0
