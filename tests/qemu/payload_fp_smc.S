// One SMC with the FP/SIMD registers under a pattern:
// payload_fp_smc(regs, in, out) loads q0..q31, FPCR and FPSR from in
// (q0..q31 at 0x000, FPCR at 0x200, FPSR at 0x208), reads FPCR and FPSR back
// into out (+0x210, +0x218: what the registers took), issues the SMC with
// x0..x7 from regs, stores the returned x0..x7 back into regs and every
// FP/SIMD register into out (same offsets as in), then clears FPCR and FPSR.

    .section .text, "ax"
    .global payload_fp_smc
    .balign 4
payload_fp_smc:
    stp     x29, x30, [sp, #-0x70]!
    stp     x19, x20, [sp, #0x10]
    stp     x21, x22, [sp, #0x20]
    stp     d8, d9, [sp, #0x30]
    stp     d10, d11, [sp, #0x40]
    stp     d12, d13, [sp, #0x50]
    stp     d14, d15, [sp, #0x60]
    mov     x19, x0
    mov     x20, x1
    mov     x21, x2
    add     x11, x20, #0x200
    ldp     x9, x10, [x11]
    msr     fpcr, x9
    msr     fpsr, x10
    mrs     x9, fpcr
    mrs     x10, fpsr
    add     x11, x21, #0x210
    stp     x9, x10, [x11]
    ldp     q0, q1, [x20, #0x000]
    ldp     q2, q3, [x20, #0x020]
    ldp     q4, q5, [x20, #0x040]
    ldp     q6, q7, [x20, #0x060]
    ldp     q8, q9, [x20, #0x080]
    ldp     q10, q11, [x20, #0x0a0]
    ldp     q12, q13, [x20, #0x0c0]
    ldp     q14, q15, [x20, #0x0e0]
    ldp     q16, q17, [x20, #0x100]
    ldp     q18, q19, [x20, #0x120]
    ldp     q20, q21, [x20, #0x140]
    ldp     q22, q23, [x20, #0x160]
    ldp     q24, q25, [x20, #0x180]
    ldp     q26, q27, [x20, #0x1a0]
    ldp     q28, q29, [x20, #0x1c0]
    ldp     q30, q31, [x20, #0x1e0]
    ldp     x0, x1, [x19, #0x00]
    ldp     x2, x3, [x19, #0x10]
    ldp     x4, x5, [x19, #0x20]
    ldp     x6, x7, [x19, #0x30]
    smc     #0
    stp     x0, x1, [x19, #0x00]
    stp     x2, x3, [x19, #0x10]
    stp     x4, x5, [x19, #0x20]
    stp     x6, x7, [x19, #0x30]
    stp     q0, q1, [x21, #0x000]
    stp     q2, q3, [x21, #0x020]
    stp     q4, q5, [x21, #0x040]
    stp     q6, q7, [x21, #0x060]
    stp     q8, q9, [x21, #0x080]
    stp     q10, q11, [x21, #0x0a0]
    stp     q12, q13, [x21, #0x0c0]
    stp     q14, q15, [x21, #0x0e0]
    stp     q16, q17, [x21, #0x100]
    stp     q18, q19, [x21, #0x120]
    stp     q20, q21, [x21, #0x140]
    stp     q22, q23, [x21, #0x160]
    stp     q24, q25, [x21, #0x180]
    stp     q26, q27, [x21, #0x1a0]
    stp     q28, q29, [x21, #0x1c0]
    stp     q30, q31, [x21, #0x1e0]
    mrs     x9, fpcr
    mrs     x10, fpsr
    add     x11, x21, #0x200
    stp     x9, x10, [x11]
    msr     fpcr, xzr
    msr     fpsr, xzr
    ldp     d14, d15, [sp, #0x60]
    ldp     d12, d13, [sp, #0x50]
    ldp     d10, d11, [sp, #0x40]
    ldp     d8, d9, [sp, #0x30]
    ldp     x21, x22, [sp, #0x20]
    ldp     x19, x20, [sp, #0x10]
    ldp     x29, x30, [sp], #0x70
    ret
