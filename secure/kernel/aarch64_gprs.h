// Assembler macros that move the general registers x0..x29 to and from a
// block of 0x10-byte pairs (x0/x1 at offset 0, x28/x29 at 0xe0): the layout
// shared by the EL1 exception frame, the thread register areas and the
// saved-context area; and the exception frame's save.
#ifndef SECURE_KERNEL_AARCH64_GPRS_H_
#define SECURE_KERNEL_AARCH64_GPRS_H_

#if defined(__ASSEMBLER__)
// Stores x0..x29 at [base, #0x00] .. [base, #0xe0].
.macro stp_x0_x29 base
    stp     x0, x1, [\base, #0x00]
    stp     x2, x3, [\base, #0x10]
    stp     x4, x5, [\base, #0x20]
    stp     x6, x7, [\base, #0x30]
    stp     x8, x9, [\base, #0x40]
    stp     x10, x11, [\base, #0x50]
    stp     x12, x13, [\base, #0x60]
    stp     x14, x15, [\base, #0x70]
    stp     x16, x17, [\base, #0x80]
    stp     x18, x19, [\base, #0x90]
    stp     x20, x21, [\base, #0xa0]
    stp     x22, x23, [\base, #0xb0]
    stp     x24, x25, [\base, #0xc0]
    stp     x26, x27, [\base, #0xd0]
    stp     x28, x29, [\base, #0xe0]
.endm

// Loads x2..x29 from [base, #0x10] .. [base, #0xe0]; x0 and x1 are left to
// the caller, so that base may be one of them.
.macro ldp_x2_x29 base
    ldp     x2, x3, [\base, #0x10]
    ldp     x4, x5, [\base, #0x20]
    ldp     x6, x7, [\base, #0x30]
    ldp     x8, x9, [\base, #0x40]
    ldp     x10, x11, [\base, #0x50]
    ldp     x12, x13, [\base, #0x60]
    ldp     x14, x15, [\base, #0x70]
    ldp     x16, x17, [\base, #0x80]
    ldp     x18, x19, [\base, #0x90]
    ldp     x20, x21, [\base, #0xa0]
    ldp     x22, x23, [\base, #0xb0]
    ldp     x24, x25, [\base, #0xc0]
    ldp     x26, x27, [\base, #0xd0]
    ldp     x28, x29, [\base, #0xe0]
.endm

// Saves x0..x30, ELR_EL1, SPSR_EL1 and SP_EL0 in the 0x110-byte exception
// frame at sp; t0 and t1 are scratch registers, used once they are saved.
.macro el1_save_frame t0, t1
    stp_x0_x29 sp
    mrs     \t0, elr_el1
    stp     x30, \t0, [sp, #0xf0]
    mrs     \t0, spsr_el1
    mrs     \t1, sp_el0
    stp     \t0, \t1, [sp, #0x100]
.endm
#endif

#endif  // SECURE_KERNEL_AARCH64_GPRS_H_
