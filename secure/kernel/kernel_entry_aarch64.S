// The secure EL1 kernel's boot entry. The monitor enters it on the boot CPU
// at cold boot (x0 = boot information copy, x1 = 0, x2..x5 = two address
// ranges) and on every other CPU at warm boot. A CPU already marked
// initialised means the cold boot is done, so the warm path is taken.

#include "secure/kernel/aarch64_gprs.h"

#define KERNEL_STACK_SIZE 0x2000
#define CPU_STACK_SIZE 0x800
#define EXC_FRAME 0x130
#define FRAME 0x110
#define BOOT_CPU_INITIALISED 4  // offset of the per-CPU bytes in tzbsp_boot_state

    .section .text.cold, "ax"
    .global tzbsp_kernel_boot_entry
tzbsp_kernel_boot_entry:
    msr     daifset, #3
    // Spin unless running at the link address.
    adr     x9, tzbsp_kernel_boot_entry
    ldr     x10, =tzbsp_kernel_boot_entry
    cmp     x9, x10
1:  b.ne    1b
    // Flush the return-address predictor.
    .rept 16
    bl      2f
2:
    .endr
    mov     x9, #0x10
    msr     spsr_el1, x9
    ldr     x9, =tzbsp_kernel_vectors
    msr     vbar_el1, x9
    mov     x9, #(3 << 20)
    msr     cpacr_el1, x9
    isb
    ldr     x9, =g_tzbsp_boot + BOOT_CPU_INITIALISED
    ldr     w10, [x9]
    cbnz    w10, warm_boot
    ldr     x9, =tzbsp_kernel_boot_stack + KERNEL_STACK_SIZE
    mov     sp, x9
    // The kernel's tables and the EL1 MMU, from the monitor's registers.
    stp     x0, x1, [sp, #-16]!
    bl      tzbsp_kernel_mmu_init
    ldp     x0, x1, [sp], #16
    bl      tzbsp_kernel_cold_main
1:  b       1b

warm_boot:
    // The cold boot's tables and translation control.
    ldr     x9, =g_tzbsp_kernel_ttbr0
    ldr     x9, [x9]
    msr     ttbr0_el1, x9
    ldr     x9, =0x00eeffaabb440400
    msr     mair_el1, x9
    ldr     x9, =0x61b59f351f
    msr     tcr_el1, x9
    isb
    tlbi    vmalle1
    dsb     nsh
    ldr     x9, =0x81005
    msr     sctlr_el1, x9
    isb
    // This CPU's 2 KB stack: top - 0x800 x CPU number (Aff0 + 2 x Aff1).
    mrs     x9, mpidr_el1
    ubfx    x10, x9, #8, #8
    and     x9, x9, #0xff
    add     x9, x9, x10, lsl #1
    ldr     x10, =tzbsp_kernel_cpu_stacks_top
    sub     x10, x10, x9, lsl #11
    mov     sp, x10
    bl      tzbsp_kernel_warm_main
1:  b       1b

// The PSCI entry (registered with monitor service 0x20): on this CPU's 2 KB
// stack, the eight words x0..x7 from the monitor go to tzbsp_psci_entry,
// which hands the answer back to the monitor.
    .global tzbsp_kernel_psci_entry
tzbsp_kernel_psci_entry:
    mrs     x9, mpidr_el1
    ubfx    x10, x9, #8, #8
    and     x9, x9, #0xff
    add     x9, x9, x10, lsl #1
    ldr     x10, =tzbsp_kernel_cpu_stacks_top
    sub     x10, x10, x9, lsl #11
    mov     sp, x10
    sub     sp, sp, #0x40
    stp     x0, x1, [sp, #0x00]
    stp     x2, x3, [sp, #0x10]
    stp     x4, x5, [sp, #0x20]
    stp     x6, x7, [sp, #0x30]
    mov     x0, sp
    bl      tzbsp_psci_entry
1:  b       1b

// The kernel's vector table. FIQs and IRQs go to the interrupt framework on
// their own stacks; an exception from kernel code with EC 0 toggles
// SPSR_EL1 bit 5 and returns; SVCs from applications and from kernel code
// take the system-call path; FP/SIMD traps and other synchronous exceptions
// of applications go to their paths (el1_stubs_aarch64.S); every other
// exception is unexpected and is reported with its code (0x1c..0x2b).

// Unexpected: the code, x1 and x2 go to TPIDR_EL1, TPIDR_EL0 and
// CONTEXTIDR_EL1; x1 carries the interrupted x0 to the report path.
.macro unexpected code
    msr     tpidr_el0, x1
    msr     contextidr_el1, x2
    mov     x1, x0
    mov     x0, #\code
    msr     tpidr_el1, x0
    b       el1_unexpected
.endm

.macro slot_unexpected code
    .balign 0x80
    unexpected \code
.endm

.macro slot_fiq
    .balign 0x80
    b       el1_fiq
.endm

.macro slot_irq
    .balign 0x80
    b       el1_irq
.endm

// Interrupts from AArch32 clear SPSR_EL1 bit 9 first.
.macro slot_aarch32 target
    .balign 0x80
    stp     x9, x10, [sp, #-16]!
    mrs     x9, spsr_el1
    bic     x9, x9, #(1 << 9)
    msr     spsr_el1, x9
    ldp     x9, x10, [sp], #16
    b       \target
.endm

    .section .text, "ax"
    .balign 0x800
    .global tzbsp_kernel_vectors
tzbsp_kernel_vectors:
    // Current EL with SP_EL0.
    .balign 0x80
    b       el1_sync_sp0
    slot_unexpected 0x1d
    slot_unexpected 0x1e
    slot_unexpected 0x1f
    // Current EL with SP_ELx.
    .balign 0x80
    b       el1_sync_spx
    slot_irq
    slot_fiq
    slot_unexpected 0x23
    // Lower EL, AArch64.
    .balign 0x80
    b       el0_sync_a64
    slot_irq
    slot_fiq
    slot_unexpected 0x27
    // Lower EL, AArch32.
    .balign 0x80
    b       el0_sync_a32
    slot_aarch32 el1_irq
    slot_aarch32 el1_fiq
    slot_unexpected 0x2b

// The synchronous slots sort by exception class without touching the
// stack (it may be the fault): x1 waits in TPIDR_EL1 meanwhile.
.macro exception_class
    msr     tpidr_el1, x1
    mrs     x1, esr_el1
    lsr     x1, x1, #26
.endm

el1_sync_sp0:
    exception_class
    cmp     x1, #0x15
    mrs     x1, tpidr_el1
    b.eq    tzbsp_el1_syscall
    unexpected 0x1c

el1_sync_spx:
    exception_class
    cmp     x1, #0x15
    b.eq    1f
    cbnz    x1, 2f
    mrs     x1, spsr_el1
    eor     x1, x1, #(1 << 5)
    msr     spsr_el1, x1
    mrs     x1, tpidr_el1
    eret
1:  mrs     x1, tpidr_el1
    b       tzbsp_el1_syscall
2:  mrs     x1, tpidr_el1
    unexpected 0x20

el0_sync_a64:
    exception_class
    cmp     x1, #0x15
    b.eq    1f
    cmp     x1, #0x07
    mrs     x1, tpidr_el1
    b.eq    tzbsp_el1_fp_trap
    b       tzbsp_el1_app_fault
1:  mrs     x1, tpidr_el1
    b       tzbsp_el1_syscall

el0_sync_a32:
    exception_class
    cmp     x1, #0x11
    b.eq    1f
    cmp     x1, #0x07
    mrs     x1, tpidr_el1
    b.eq    tzbsp_el1_fp_trap
    b       tzbsp_el1_app_fault
1:  mrs     x1, tpidr_el1
    b       tzbsp_el1_syscall

// The report runs on the interrupted stack when it lies in the kernel's
// region (on this board its 16 MiB of secure RAM, 0xe000000-0xeffffff) or
// at or above 0x80000000, else on this CPU's 2 KB kernel stack. The fault frame: x0..x30, ELR, SPSR, SP_EL0, the
// stack pointer before the frame, 0, ESR, 0.
el1_unexpected:
    mov     x2, sp
    mov     x0, #0xe000000
    sub     x0, x2, x0
    lsr     x0, x0, #24
    cbz     x0, 1f
    mov     x0, #0x80000000
    cmp     x2, x0
    b.hs    1f
    ldr     x0, =tzbsp_kernel_cpu_stacks_top
    mov     sp, x0
    // top - 0x800 x CPU number (Aff0 + 2 x Aff1), with x0 the one scratch
    // register: 0x800 x Aff0, then 0x1000 x Aff1.
    mrs     x0, mpidr_el1
    and     x0, x0, #0xff
    lsl     x0, x0, #11
    sub     sp, sp, x0
    mrs     x0, mpidr_el1
    ubfx    x0, x0, #8, #8
    lsl     x0, x0, #12
    sub     sp, sp, x0
1:  sub     sp, sp, #EXC_FRAME
    stp     x2, xzr, [sp, #0x110]
    mrs     x0, tpidr_el0
    stp     x1, x0, [sp, #0x00]
    mrs     x2, contextidr_el1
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
    mrs     x2, elr_el1
    stp     x30, x2, [sp, #0xf0]
    mrs     x2, spsr_el1
    mrs     x3, sp_el0
    stp     x2, x3, [sp, #0x100]
    mrs     x2, esr_el1
    stp     x2, xzr, [sp, #0x120]
    mrs     x0, tpidr_el1
    mov     x1, sp
    bl      tzbsp_exception_report
1:  b       1b

.macro restore_frame
    ldp     x0, x1, [sp, #0x100]
    msr     spsr_el1, x0
    msr     sp_el0, x1
    ldp     x30, x0, [sp, #0xf0]
    msr     elr_el1, x0
    ldp     x0, x1, [sp, #0x00]
    ldp     x2, x3, [sp, #0x10]
    ldp     x4, x5, [sp, #0x20]
    ldp     x6, x7, [sp, #0x30]
    ldp     x8, x9, [sp, #0x40]
    ldp     x10, x11, [sp, #0x50]
    ldp     x12, x13, [sp, #0x60]
    ldp     x14, x15, [sp, #0x70]
    ldp     x18, x19, [sp, #0x90]
    ldp     x20, x21, [sp, #0xa0]
    ldp     x22, x23, [sp, #0xb0]
    ldp     x24, x25, [sp, #0xc0]
    ldp     x26, x27, [sp, #0xd0]
    ldp     x28, x29, [sp, #0xe0]
.endm

// FIQ: this CPU's 4 KB FIQ stack, top = base + 0x1000 x (cpu + 1) - 0x20,
// the CPU number being Aff0 + 2 x Aff1.
el1_fiq:
    stp     x16, x17, [sp, #-16]!
    ldr     x16, =tzbsp_kernel_fiq_stacks
    mrs     x17, mpidr_el1
    and     x17, x17, #0xff
    add     x17, x17, #1
    add     x16, x16, x17, lsl #12
    mrs     x17, mpidr_el1
    ubfx    x17, x17, #8, #8
    add     x16, x16, x17, lsl #13
    sub     x16, x16, #0x20
    mov     x17, #1
    b       el1_interrupt_frame

// IRQ: the one 4 KB IRQ stack, top = base + 0x1000 - 0x20.
el1_irq:
    stp     x16, x17, [sp, #-16]!
    ldr     x16, =tzbsp_kernel_irq_stack + 0x1000 - 0x20
    mov     x17, #0
    b       el1_interrupt_frame

// x16 = the stack top T, x17 = 1 for a FIQ, 0 for an IRQ; the interrupted
// x16 and x17 were pushed on the interrupted stack. The top 0x20 bytes keep
// the kind, x16, x17 and the interrupted stack pointer; below them the
// exception frame is built for the handler.
el1_interrupt_frame:
    str     x17, [x16]
    ldr     x17, [sp]
    str     x17, [x16, #0x08]
    ldr     x17, [sp, #0x08]
    str     x17, [x16, #0x10]
    add     x17, sp, #16
    str     x17, [x16, #0x18]
    mov     sp, x16
    ldp     x16, x17, [sp, #0x08]
    sub     sp, sp, #FRAME
    el1_save_frame x0, x1
    ldr     x0, [sp, #FRAME]
    cbz     x0, 1f
    mov     x0, sp
    bl      tzbsp_fiq_entry
    b       2f
1:  bl      tzbsp_irq_entry
2:  restore_frame
    add     x16, sp, #FRAME
    ldr     x17, [x16, #0x18]
    mov     sp, x17
    ldr     x17, [x16, #0x10]
    ldr     x16, [x16, #0x08]
    eret

    .section .bss.kernel_stacks, "aw", %nobits
    .balign 16
    .global tzbsp_kernel_boot_stack
tzbsp_kernel_boot_stack:
    .space KERNEL_STACK_SIZE
    .global tzbsp_kernel_int_stack
tzbsp_kernel_int_stack:
    .space KERNEL_STACK_SIZE
    .global tzbsp_kernel_int_stack_top
tzbsp_kernel_int_stack_top:
    .global tzbsp_kernel_cpu_stacks
tzbsp_kernel_cpu_stacks:
    .space CPU_STACK_SIZE * 4
    .global tzbsp_kernel_cpu_stacks_top
tzbsp_kernel_cpu_stacks_top:
    .balign 16
tzbsp_kernel_fiq_stacks:
    .space 0x1000 * 4
tzbsp_kernel_irq_stack:
    .space 0x1000
