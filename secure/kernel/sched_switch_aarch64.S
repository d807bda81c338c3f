// The thread switch of the AArch64 image.
//
// tzbsp_switch_to_frame (x0 = prev, x1 = next): a kernel-context thread is
// resumed by returning from the switch frame on its own stack.
// tzbsp_switch_to_eret (x0 = prev, x1 = next): any other thread is resumed
// by exception return from its register area.
// Both push prev's 224-byte frame (x4 slot 0, x5..x29, x30, SP) on prev's
// stack and store its address as prev's saved kernel stack pointer.

#include "secure/kernel/aarch64_gprs.h"
#include "secure/kernel/sched_layout.h"

.macro push_prev_frame
    sub     sp, sp, #TZBSP_SWITCH_FRAME
    str     xzr, [sp, #0x00]
    stp     x5, x6, [sp, #0x08]
    stp     x7, x8, [sp, #0x18]
    stp     x9, x10, [sp, #0x28]
    stp     x11, x12, [sp, #0x38]
    stp     x13, x14, [sp, #0x48]
    stp     x15, x16, [sp, #0x58]
    stp     x17, x18, [sp, #0x68]
    stp     x19, x20, [sp, #0x78]
    stp     x21, x22, [sp, #0x88]
    stp     x23, x24, [sp, #0x98]
    stp     x25, x26, [sp, #0xa8]
    stp     x27, x28, [sp, #0xb8]
    str     x29, [sp, #0xc8]
    str     x30, [sp, #TZBSP_FRAME_X30]
    add     x10, sp, #TZBSP_SWITCH_FRAME
    str     x10, [sp, #TZBSP_FRAME_SP]
    mov     x10, sp
    str     x10, [x0, #TZBSP_THREAD_KSP]
.endm

    .text
    .balign 4
    .global tzbsp_switch_to_frame
    .type tzbsp_switch_to_frame, %function
tzbsp_switch_to_frame:
    // Mask everything for the switch; prev's mask is restored in next.
    mrs     x2, daif
    msr     daifset, #0xf
    push_prev_frame
    // Load next's frame and leave SP just above it.
    ldr     x10, [x1, #TZBSP_THREAD_KSP]
    mov     sp, x10
    ldp     x5, x6, [sp, #0x08]
    ldp     x7, x8, [sp, #0x18]
    ldp     x9, x10, [sp, #0x28]
    ldp     x11, x12, [sp, #0x38]
    ldp     x13, x14, [sp, #0x48]
    ldp     x15, x16, [sp, #0x58]
    ldp     x17, x18, [sp, #0x68]
    ldp     x19, x20, [sp, #0x78]
    ldp     x21, x22, [sp, #0x88]
    ldp     x23, x24, [sp, #0x98]
    ldp     x25, x26, [sp, #0xa8]
    ldp     x27, x28, [sp, #0xb8]
    ldr     x29, [sp, #0xc8]
    ldr     x30, [sp, #TZBSP_FRAME_X30]
    add     sp, sp, #TZBSP_SWITCH_FRAME
    msr     daif, x2
    ret
    .size tzbsp_switch_to_frame, . - tzbsp_switch_to_frame

    .global tzbsp_switch_to_eret
    .type tzbsp_switch_to_eret, %function
tzbsp_switch_to_eret:
    msr     daifset, #0x3
    push_prev_frame
    // SP: the low 32 bits of next's exception stack.
    ldr     w10, [x1, #TZBSP_THREAD_EXC_STACK]
    mov     sp, x10
    ldr     x10, [x1, #TZBSP_THREAD_SP_EL0]
    msr     sp_el0, x10
    // ELR from the saved x30 slot; an odd ELR resumes in T32 (SPSR.T).
    ldr     x10, [x1, #TZBSP_THREAD_X30]
    msr     elr_el1, x10
    ldr     x11, [x1, #TZBSP_THREAD_SPSR]
    tst     x10, #1
    b.eq    1f
    orr     x11, x11, #0x20
1:  msr     spsr_el1, x11
    // x0..x30 from next's register area, x1 (the base) last.
    add     x1, x1, #TZBSP_THREAD_REGS
    ldp_x2_x29 x1
    ldr     x30, [x1, #0xf0]
    ldp     x0, x1, [x1, #0x00]
    eret
    .size tzbsp_switch_to_eret, . - tzbsp_switch_to_eret
