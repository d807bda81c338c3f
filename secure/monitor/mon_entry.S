// EL3 entry points of the monitor: cold boot, warm boot, the vector table and
// the common exception path. Everything after the frame is pushed is C++
// (tzbsp_mon_exception), which returns the SCR_EL3 value to install.

#define FRAME_SIZE 0x110        // x0..x30, SP_EL0, SP_EL1 (0x108), kept 16-aligned
#define MON_STACK_SIZE 0x800    // 2 KB per CPU
#ifndef TZBSP_STACK_GUARD_WORD
#define TZBSP_STACK_GUARD_WORD 0x0e83f008  // the QEMU board's shared word
#endif

    .section .text.cold, "ax"
    .global tzbsp_mon_entry
tzbsp_mon_entry:
    // Stop unless running at the link address.
    adr     x9, tzbsp_mon_entry
    ldr     x10, =tzbsp_mon_entry
    cmp     x9, x10
1:  b.ne    1b
    mov     x19, x0
    mov     x20, x1
    // Secure state, our vectors, every interrupt masked.
    mov     x9, #0xe00
    msr     scr_el3, x9
    adr     x9, tzbsp_mon_vectors
    msr     vbar_el3, x9
    msr     daifset, #7
    isb
    bl      mon_cpu_stack
    // MMU off at EL3.
    mrs     x9, sctlr_el3
    bic     x9, x9, #1
    msr     sctlr_el3, x9
    isb
    // CPU number = affinity 0 + 2 x affinity 1; only CPU 0 cold boots.
    mrs     x9, mpidr_el1
    and     x10, x9, #0xff
    ubfx    x11, x9, #8, #8
    add     x10, x10, x11, lsl #1
    cbnz    x10, tzbsp_qemu_pen
    // Zero-initialised data.
    ldr     x9, =__bss_start
    ldr     x10, =__bss_end
2:  cmp     x9, x10
    b.hs    3f
    str     xzr, [x9], #8
    b       2b
3:  // The stack guard from the word the boot chain left, before any
    // guarded frame is entered.
    ldr     x9, =TZBSP_STACK_GUARD_WORD
    ldr     w10, [x9]
    ldr     x9, =__stack_chk_guard
    orr     x10, x10, x10, lsl #32
    str     x10, [x9]
    bl      tzbsp_flush_return_predictor
    bl      tzbsp_qemu_mon_setup
    mov     x0, x19
    mov     x1, x20
    bl      tzbsp_mon_cold_boot
    // Kernel entry registers: boot information copy, 0, the warm-values
    // routine, the end of the monitor's code.
    mov     x1, xzr
    ldr     x2, =tzbsp_mon_store_warm_values
    ldr     x3, =__mon_code_end
    b       mon_eret_clean

    .global tzbsp_mon_warm_entry
tzbsp_mon_warm_entry:
    // x0 and x1 are kept for the memory-capture path's return.
    mov     x19, x0
    mov     x20, x1
    adr     x9, tzbsp_mon_vectors
    msr     vbar_el3, x9
    msr     daifset, #7
    mov     x9, #0xe00
    msr     scr_el3, x9
    isb
    bl      mon_cpu_stack
    mov     x0, sp
    bl      tzbsp_mon_warm_boot
    mov     x2, xzr
    mov     x3, xzr
    cbnz    x0, 1f
    mov     x0, xzr
    mov     x1, xzr
    b       mon_eret_clean
1:  mov     x0, x19
    mov     x1, x20
    b       mon_eret_clean

// SP = this CPU's EL3 stack top. Clobbers x9-x11.
mon_cpu_stack:
    mrs     x9, mpidr_el1
    and     x10, x9, #0xff
    ubfx    x11, x9, #8, #8
    add     x10, x10, x11, lsl #1
    add     x10, x10, #1
    ldr     x9, =tzbsp_mon_stacks
    add     x9, x9, x10, lsl #11
    mov     sp, x9
    ret

// Exception return into the kernel with x0..x3 as set and x4..x30 zero.
mon_eret_clean:
    .irp r, 4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30
    mov     x\r, xzr
    .endr
    dsb     sy
    isb
    eret

// Sixteen nested calls replace every entry of the return-address predictor.
    .global tzbsp_flush_return_predictor
tzbsp_flush_return_predictor:
    mov     x12, x30
    .rept 16
    bl      1f
1:
    .endr
    mov     x30, x12
    ret

// FP/SIMD save and restore of one tzbsp_fp_ctx (x0).
    .global tzbsp_fp_save
tzbsp_fp_save:
    mrs     x9, cptr_el3
    bic     x9, x9, #(1 << 10)
    msr     cptr_el3, x9
    isb
    stp     q0, q1, [x0], #32
    stp     q2, q3, [x0], #32
    stp     q4, q5, [x0], #32
    stp     q6, q7, [x0], #32
    stp     q8, q9, [x0], #32
    stp     q10, q11, [x0], #32
    stp     q12, q13, [x0], #32
    stp     q14, q15, [x0], #32
    stp     q16, q17, [x0], #32
    stp     q18, q19, [x0], #32
    stp     q20, q21, [x0], #32
    stp     q22, q23, [x0], #32
    stp     q24, q25, [x0], #32
    stp     q26, q27, [x0], #32
    stp     q28, q29, [x0], #32
    stp     q30, q31, [x0], #32
    mrs     x9, fpcr
    mrs     x10, fpsr
    stp     x9, x10, [x0]
    ret

    .global tzbsp_fp_restore
tzbsp_fp_restore:
    mrs     x9, cptr_el3
    bic     x9, x9, #(1 << 10)
    msr     cptr_el3, x9
    isb
    ldp     q0, q1, [x0], #32
    ldp     q2, q3, [x0], #32
    ldp     q4, q5, [x0], #32
    ldp     q6, q7, [x0], #32
    ldp     q8, q9, [x0], #32
    ldp     q10, q11, [x0], #32
    ldp     q12, q13, [x0], #32
    ldp     q14, q15, [x0], #32
    ldp     q16, q17, [x0], #32
    ldp     q18, q19, [x0], #32
    ldp     q20, q21, [x0], #32
    ldp     q22, q23, [x0], #32
    ldp     q24, q25, [x0], #32
    ldp     q26, q27, [x0], #32
    ldp     q28, q29, [x0], #32
    ldp     q30, q31, [x0], #32
    ldp     x9, x10, [x0]
    msr     fpcr, x9
    msr     fpsr, x10
    ret

// The vector table: every slot pushes the first two registers and the slot
// code; the FIQ slots first clear the exclusive monitor.
.macro vslot code, fiq=0
    .balign 0x80
    .if \fiq
    clrex
    .endif
    sub     sp, sp, #FRAME_SIZE
    stp     x0, x1, [sp, #0x00]
    mov     x1, #\code
    b       mon_vector_common
.endm

    .section .text.vectors, "ax"
    .balign 0x800
    .global tzbsp_mon_vectors
tzbsp_mon_vectors:
    vslot 0x0c
    vslot 0x0d
    vslot 0x0e
    vslot 0x0f
    vslot 0x10
    vslot 0x11
    vslot 0x12
    vslot 0x13
    vslot 0x14
    vslot 0x15
    vslot 0x16, 1
    vslot 0x17
    vslot 0x18
    vslot 0x19
    vslot 0x1a, 1
    vslot 0x1b

mon_vector_common:
    stp     x2, x3, [sp, #0x10]
    stp     x4, x5, [sp, #0x20]
    stp     x6, x7, [sp, #0x30]
    stp     x8, x9, [sp, #0x40]
    stp     x10, x11, [sp, #0x50]
    stp     x12, x13, [sp, #0x60]
    stp     x14, x15, [sp, #0x70]
    stp     x16, x17, [sp, #0x80]
    stp     x18, x19, [sp, #0x90]
    stp     x20, x21, [sp, #0xa0]
    stp     x22, x23, [sp, #0xb0]
    stp     x24, x25, [sp, #0xc0]
    stp     x26, x27, [sp, #0xd0]
    stp     x28, x29, [sp, #0xe0]
    mrs     x2, sp_el0
    stp     x30, x2, [sp, #0xf0]
    mrs     x2, sp_el1
    str     x2, [sp, #0x100]
    // The previous SCR goes to the handler; the monitor runs with 0xe00.
    mrs     x2, scr_el3
    mov     x3, #0xe00
    msr     scr_el3, x3
    isb
    mov     x0, sp
    bl      tzbsp_mon_exception
    msr     scr_el3, x0
    isb
    ldr     x2, [sp, #0x100]
    msr     sp_el1, x2
    ldp     x30, x2, [sp, #0xf0]
    msr     sp_el0, x2
    ldp     x28, x29, [sp, #0xe0]
    ldp     x26, x27, [sp, #0xd0]
    ldp     x24, x25, [sp, #0xc0]
    ldp     x22, x23, [sp, #0xb0]
    ldp     x20, x21, [sp, #0xa0]
    ldp     x18, x19, [sp, #0x90]
    ldp     x16, x17, [sp, #0x80]
    ldp     x14, x15, [sp, #0x70]
    ldp     x12, x13, [sp, #0x60]
    ldp     x10, x11, [sp, #0x50]
    ldp     x8, x9, [sp, #0x40]
    ldp     x6, x7, [sp, #0x30]
    ldp     x4, x5, [sp, #0x20]
    ldp     x2, x3, [sp, #0x10]
    ldp     x0, x1, [sp, #0x00]
    add     sp, sp, #FRAME_SIZE
    eret

    .section .bss.mon_stacks, "aw", %nobits
    .balign 16
    .global tzbsp_mon_stacks
tzbsp_mon_stacks:
    .space MON_STACK_SIZE * 4
