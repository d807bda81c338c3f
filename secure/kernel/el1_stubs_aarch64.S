// The kernel's EL1 paths for trusted applications and its small stubs:
// the system call, the FP/SIMD trap, application faults, entering an
// application and coming back, zeroing, 64-bit atomics, the call with saved
// context and the interrupt-error entry. The vector table
// (kernel_entry_aarch64.S) branches here with every register as the
// exception left it.

#include "secure/kernel/aarch64_gprs.h"

#define FRAME 0x110
// Register-area offsets: x0..x29, the resume address in the x30 slot,
// SP_EL0, the caller's x30 in the spare word, SPSR.
#define AREA_ELR 0xf0
#define AREA_SP_EL0 0xf8
#define AREA_X30 0x100
#define AREA_SPSR 0x110
#define CPU_STACK_SIZE 0x800

    .section .text, "ax"

// Copies frame words x0..x29 (at x19) into the register area at x20.
.macro copy_frame_to_area
    mov     x9, #0
1:  ldr     x10, [x19, x9, lsl #3]
    str     x10, [x20, x9, lsl #3]
    add     x9, x9, #1
    cmp     x9, #30
    b.lo    1b
.endm

// x0 = this CPU's 2 KB kernel stack top (CPU number Aff0 + 2 x Aff1).
// Clobbers x9.
.macro cpu_stack_top
    mrs     x9, mpidr_el1
    ubfx    x0, x9, #8, #8
    and     x9, x9, #0xff
    add     x9, x9, x0, lsl #1
    ldr     x0, =tzbsp_kernel_cpu_stacks_top
    sub     x0, x0, x9, lsl #11
.endm

// System call (SVC from EL0, or from kernel code at EL1): the caller's
// registers, resume address, SP_EL0 and SPSR go to the current thread's
// register area; the call runs on the system-call stack, or on the running
// thread's exception stack unless the call number is the scheduler's
// marker; the results come back through the register area.
    .global tzbsp_el1_syscall
tzbsp_el1_syscall:
    sub     sp, sp, #FRAME
    el1_save_frame x9, x10
    mov     x19, sp
    add     x21, sp, #FRAME
    bl      tzbsp_syscall_regs
    mov     x20, x0
    copy_frame_to_area
    ldr     x9, [x19, #0xf8]
    str     x9, [x20, #AREA_ELR]
    ldr     x9, [x19, #0x108]
    str     x9, [x20, #AREA_SP_EL0]
    ldr     x9, [x19, #0xf0]
    str     x9, [x20, #AREA_X30]
    ldr     x9, [x19, #0x100]
    str     x9, [x20, #AREA_SPSR]
    ldr     x9, =tzbsp_syscall_stack + 0x1000
    mov     sp, x9
    ldr     x0, [x20]
    ldr     x9, =g_tzbsp_syscall_marker
    ldr     x9, [x9]
    cmp     x0, x9
    b.eq    1f
    bl      tzbsp_thread_get_kstack
    cbz     x0, 1f
    and     x0, x0, #~0xf
    mov     sp, x0
1:  // A, I, F as the caller had them; D kept, cleared for AArch32 callers.
    ldr     x9, [x20, #AREA_SPSR]
    and     x1, x9, #0x1c0
    mrs     x10, daif
    and     x10, x10, #0x200
    tst     x9, #0x10
    csel    x10, xzr, x10, ne
    orr     x1, x1, x10
    msr     daif, x1
    ldr     x0, [x20]
    bl      tzbsp_syscall_entry
    // Resume the caller from its register area.
    msr     daifset, #0xf
    mov     sp, x21
    ldr     x9, [x20, #AREA_SP_EL0]
    msr     sp_el0, x9
    ldr     x9, [x20, #AREA_ELR]
    msr     elr_el1, x9
    ldr     x9, [x20, #AREA_SPSR]
    msr     spsr_el1, x9
    mov     x1, x20
    ldr     x30, [x1, #AREA_X30]
    ldp_x2_x29 x1
    ldp     x0, x1, [x1, #0x00]
    eret

// FP/SIMD trap from EL0: the monitor keeps the normal world's FP/SIMD
// registers and the scheduler gives the thread its area; then the
// instruction runs again with FP/SIMD enabled. Any other source spins.
    .global tzbsp_el1_fp_trap
tzbsp_el1_fp_trap:
    stp     x0, x1, [sp, #-16]!
    mrs     x0, spsr_el1
    tst     x0, #0xf
1:  b.ne    1b
    mrs     x1, daif
    msr     daifset, #3
    ldr     x0, =tzbsp_fp_trap_frame
    str     x1, [x0, #0x110]
    // x0 and x1 go to slot 0 below, once x0 is free.
    stp_x0_x29 x0
    ldp     x2, x3, [sp], #16
    stp     x2, x3, [x0, #0x00]
    mrs     x1, elr_el1
    stp     x30, x1, [x0, #0xf0]
    mrs     x1, spsr_el1
    mrs     x2, sp_el0
    stp     x1, x2, [x0, #0x100]
    bl      tzbsp_fp_trap_el0
    ldr     x0, =tzbsp_fp_trap_frame
    ldp     x1, x2, [x0, #0x100]
    msr     spsr_el1, x1
    msr     sp_el0, x2
    ldr     x1, [x0, #0xf8]
    msr     elr_el1, x1
    ldr     x1, [x0, #0x110]
    msr     daif, x1
    mrs     x1, cpacr_el1
    orr     x1, x1, #(3 << 20)
    msr     cpacr_el1, x1
    isb
    ldp_x2_x29 x0
    ldr     x30, [x0, #0xf0]
    ldp     x0, x1, [x0, #0x00]
    eret

// Application fault (any other synchronous exception from EL0): the
// registers go to the thread's register area, ESR, FAR and ELR to the fault
// records; on the thread's exception stack (when it has one) and with the
// kernel's I and F mask the application is ended.
    .global tzbsp_el1_app_fault
tzbsp_el1_app_fault:
    sub     sp, sp, #FRAME
    el1_save_frame x9, x10
    mov     x19, sp
    bl      tzbsp_syscall_regs
    mov     x20, x0
    copy_frame_to_area
    ldr     x9, [x19, #0xf0]
    str     x9, [x20, #0xf0]
    ldr     x9, [x19, #0x108]
    str     x9, [x20, #AREA_SP_EL0]
    ldr     x9, [x19, #0x100]
    str     x9, [x20, #AREA_SPSR]
    mrs     x9, esr_el1
    ldr     x10, =g_tzbsp_app_fault_esr
    str     x9, [x10]
    mrs     x9, far_el1
    ldr     x10, =g_tzbsp_app_fault_far
    str     x9, [x10]
    mrs     x9, elr_el1
    ldr     x10, =g_tzbsp_app_fault_elr
    str     x9, [x10]
    bl      tzbsp_thread_get_kstack
    cbz     x0, 1f
    and     x0, x0, #~0xf
    mov     sp, x0
1:  ldr     x9, =g_tzbsp_app_kernel_daif
    ldr     x9, [x9]
    and     x9, x9, #0xc0
    mrs     x10, daif
    bic     x10, x10, #0xc0
    orr     x10, x10, x9
    msr     daif, x10
    mov     w0, #1
    bl      tzbsp_app_exit
2:  b       2b

// tzbsp_app_enter (entry, x3, stack_save, start_block, reserved, aarch32).
    .global tzbsp_app_enter
tzbsp_app_enter:
    sub     sp, sp, #0xc0
    stp     x7, x8, [sp, #0x00]
    stp     x9, x10, [sp, #0x10]
    stp     x11, x12, [sp, #0x20]
    stp     x13, x14, [sp, #0x30]
    stp     x15, x16, [sp, #0x40]
    stp     x17, x18, [sp, #0x50]
    stp     x19, x20, [sp, #0x60]
    stp     x21, x22, [sp, #0x70]
    stp     x23, x24, [sp, #0x80]
    stp     x25, x26, [sp, #0x90]
    stp     x27, x28, [sp, #0xa0]
    stp     x29, x30, [sp, #0xb0]
    mov     x9, sp
    str     x9, [x2]
    ldr     x9, =g_tzbsp_app_stack_save
    str     x2, [x9]
    ldr     x9, =g_tzbsp_app_entry
    str     x0, [x9]
    mrs     x10, daif
    ldr     x9, =g_tzbsp_app_kernel_daif
    str     x10, [x9]
    msr     daifset, #3
    msr     elr_el1, x0
    // AArch64 EL0t, or AArch32 user mode with Thumb for an odd entry.
    mov     x10, #0
    cbz     x5, 1f
    and     x11, x0, #1
    mov     x10, #0x10
    orr     x10, x10, x11, lsl #5
1:  msr     spsr_el1, x10
    ldr     x9, =g_tzbsp_app_spsr
    str     x10, [x9]
    ldp     x13, x14, [x3]
    ldp     x15, x16, [x3, #16]
    mov     x3, x1
    mov     x0, x15
    mov     x1, x16
    mov     x2, xzr
    mov     x4, xzr
    mov     x5, xzr
    mov     x6, xzr
    mov     x7, xzr
    mov     x8, xzr
    mov     x9, xzr
    mov     x10, xzr
    mov     x11, xzr
    mov     x12, xzr
    mov     x15, xzr
    mov     x16, xzr
    mov     x17, xzr
    mov     x18, xzr
    mov     x19, xzr
    mov     x20, xzr
    mov     x21, xzr
    mov     x22, xzr
    mov     x23, xzr
    mov     x24, xzr
    mov     x25, xzr
    mov     x26, xzr
    mov     x27, xzr
    mov     x28, xzr
    mov     x29, xzr
    mov     x30, xzr
    eret

// tzbsp_app_return (saved_sp, result): back out of tzbsp_app_enter.
    .global tzbsp_app_return
tzbsp_app_return:
    mov     sp, x0
    mov     x0, x1
    ldp     x7, x8, [sp, #0x00]
    ldp     x9, x10, [sp, #0x10]
    ldp     x11, x12, [sp, #0x20]
    ldp     x13, x14, [sp, #0x30]
    ldp     x15, x16, [sp, #0x40]
    ldp     x17, x18, [sp, #0x50]
    ldp     x19, x20, [sp, #0x60]
    ldp     x21, x22, [sp, #0x70]
    ldp     x23, x24, [sp, #0x80]
    ldp     x25, x26, [sp, #0x90]
    ldp     x27, x28, [sp, #0xa0]
    ldp     x29, x30, [sp, #0xb0]
    add     sp, sp, #0xc0
    ret

// Zeroing of 128, 64 and 32 bytes in 32-byte steps. General registers are
// used so that no FP/SIMD register of another world or thread is touched.
    .global tzbsp_zero128
tzbsp_zero128:
    stp     xzr, xzr, [x0, #0x40]
    stp     xzr, xzr, [x0, #0x50]
    stp     xzr, xzr, [x0, #0x60]
    stp     xzr, xzr, [x0, #0x70]
    .global tzbsp_zero64
tzbsp_zero64:
    stp     xzr, xzr, [x0, #0x20]
    stp     xzr, xzr, [x0, #0x30]
    .global tzbsp_zero32
tzbsp_zero32:
    stp     xzr, xzr, [x0, #0x00]
    stp     xzr, xzr, [x0, #0x10]
    ret

// tzbsp_atomic_store64 (p, value) -> 0.
    .global tzbsp_atomic_store64
tzbsp_atomic_store64:
1:  ldxr    x9, [x0]
    stxr    w10, x1, [x0]
    cbnz    w10, 1b
    mov     x0, #0
    ret

// tzbsp_atomic_load64 (p): read exclusively and written back unchanged.
    .global tzbsp_atomic_load64
tzbsp_atomic_load64:
1:  ldxr    x9, [x0]
    stxr    w10, x9, [x0]
    cbnz    w10, 1b
    mov     x0, x9
    ret

// tzbsp_call_saved (fn): fn (further table 1, further table 2, class
// table) with SError, IRQ and FIQ masked and the caller's registers, SPSR,
// ELR and DAIF in a static area.
    .global tzbsp_call_saved
tzbsp_call_saved:
    cbnz    x0, 1f
    mov     x0, #-1
    ret
1:  ldr     x9, =tzbsp_call_saved_area
    stp_x0_x29 x9
    mrs     x10, spsr_el1
    stp     x30, x10, [x9, #0xf0]
    mrs     x10, elr_el1
    mrs     x11, daif
    stp     x10, x11, [x9, #0x100]
    msr     daifset, #7
    mov     x19, x0
    bl      tzbsp_commonlib_entry_a
    mov     x20, x0
    bl      tzbsp_commonlib_entry_b
    mov     x21, x0
    bl      tzbsp_commonlib_table
    mov     x2, x0
    mov     x0, x20
    mov     x1, x21
    blr     x19
    cmp     w0, #0
    mov     x0, #-1
    csel    x0, xzr, x0, eq
    ldr     x9, =tzbsp_call_saved_area
    ldp     x10, x11, [x9, #0x100]
    msr     elr_el1, x10
    ldp     x30, x10, [x9, #0xf0]
    msr     spsr_el1, x10
    ldr     x1, [x9, #0x08]
    ldp     x2, x3, [x9, #0x10]
    ldp     x4, x5, [x9, #0x20]
    ldp     x6, x7, [x9, #0x30]
    ldr     x8, [x9, #0x40]
    ldp     x12, x13, [x9, #0x60]
    ldp     x14, x15, [x9, #0x70]
    ldp     x16, x17, [x9, #0x80]
    ldp     x18, x19, [x9, #0x90]
    ldp     x20, x21, [x9, #0xa0]
    ldp     x22, x23, [x9, #0xb0]
    ldp     x24, x25, [x9, #0xc0]
    ldp     x26, x27, [x9, #0xd0]
    ldp     x28, x29, [x9, #0xe0]
    msr     daif, x11
    ldp     x10, x11, [x9, #0x50]
    ldr     x9, [x9, #0x48]
    ret

// tzbsp_monitor_call_flush (x0..x4, out): SMC, then a flush of the
// return-address predictor (sixteen nested branch-and-link instructions);
// the monitor's x0..x7 go to out.
    .global tzbsp_monitor_call_flush
tzbsp_monitor_call_flush:
    stp     x29, x30, [sp, #-32]!
    mov     x29, sp
    str     x5, [sp, #16]
    smc     #0
    .rept 16
    bl      1f
1:
    .endr
    ldr     x8, [sp, #16]
    stp     x0, x1, [x8, #0]
    stp     x2, x3, [x8, #16]
    stp     x4, x5, [x8, #32]
    stp     x6, x7, [x8, #48]
    ldp     x29, x30, [sp], #32
    ret

// The interrupt-error entry: on this CPU's 2 KB stack, x0 goes to the
// platform's error handler, which does not return.
    .global tzbsp_kernel_irq_error_entry
tzbsp_kernel_irq_error_entry:
    mov     x19, x0
    cpu_stack_top
    mov     sp, x0
    mov     x0, x19
    bl      tzbsp_platform_error
1:  b       1b

// The system-debug collector's entry, taken at EL3 after a debug reset; x0
// points at the boot chain's {routine, stack}. It picks one of two stacks
// by toggling a flag word, keeps the boot chain's exit, installs vectors
// through which any exception is reported to the collector, runs it and
// spins.
    .global tzbsp_sysdbg_el3
tzbsp_sysdbg_el3:
    adr     x1, tzbsp_sysdbg_stack_flag
    ldr     w2, [x1]
    eor     w2, w2, #1
    str     w2, [x1]
    adr     x3, tzbsp_sysdbg_stacks
    add     x3, x3, #0x1000
    cbz     w2, 1f
    add     x3, x3, #0x1000
1:  mov     sp, x3
    bl      tzbsp_sysdbg_save_exit
    adr     x0, tzbsp_sysdbg_el3_vectors
    msr     vbar_el3, x0
    isb
    bl      tzbsp_sysdbg_main
2:  b       2b

// Parks this CPU: x0-x28 cleared, then waiting for events for ever.
    .global tzbsp_cpu_park
tzbsp_cpu_park:
    .irp    n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28
    mov     x\n, #0
    .endr
1:  wfe
    b       1b

// Every slot: the collector's error path with ESR_EL3, ELR_EL3, FAR_EL3.
    .balign 2048
tzbsp_sysdbg_el3_vectors:
    .rept   16
    mrs     x0, esr_el3
    mrs     x1, elr_el3
    mrs     x2, far_el3
    b       tzbsp_sysdbg_error
    .balign 128
    .endr

    .section .bss.el1_stubs, "aw", %nobits
    .balign 16
tzbsp_syscall_stack:
    .space 0x1000
tzbsp_fp_trap_frame:
    .space 0x120
tzbsp_call_saved_area:
    .space 0x110
    .balign 16
tzbsp_sysdbg_stacks:
    .space 0x2000
tzbsp_sysdbg_stack_flag:
    .space 4
