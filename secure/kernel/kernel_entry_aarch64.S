// The secure EL1 kernel's boot entry. The monitor enters it on the boot CPU
// at cold boot (x0 = boot information copy, x1 = 0, x2..x5 = two address
// ranges) and on every other CPU at warm boot. A CPU already marked
// initialised means the cold boot is done, so the warm path is taken.

#define KERNEL_STACK_SIZE 0x2000
#define CPU_STACK_SIZE 0x800
#define EXC_FRAME 0x130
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
    bl      tzbsp_kernel_cold_main
1:  b       1b

warm_boot:
    // This CPU's 2 KB stack: top - 0x800 x CPU number (Aff0 of MPIDR).
    mrs     x9, mpidr_el1
    and     x9, x9, #0xff
    ldr     x10, =tzbsp_kernel_cpu_stacks_top
    sub     x10, x10, x9, lsl #11
    mov     sp, x10
    bl      tzbsp_kernel_warm_main
1:  b       1b

// Each slot builds the exception frame of the report (x0..x30, ELR, SPSR,
// SP_EL0, the faulting SP, 0, ESR) and calls tzbsp_exception_report with the
// slot's fatal code (28..43).
.macro el1_slot code
    .balign 0x80
    sub     sp, sp, #EXC_FRAME
    stp     x0, x1, [sp, #0x00]
    mov     x0, #\code
    b       el1_report
.endm

    .section .text, "ax"
    .balign 0x800
    .global tzbsp_kernel_vectors
tzbsp_kernel_vectors:
    .irp code, 28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43
    el1_slot \code
    .endr

el1_report:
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
    add     x2, sp, #EXC_FRAME
    stp     x2, xzr, [sp, #0x110]
    mrs     x2, esr_el1
    stp     x2, xzr, [sp, #0x120]
    mov     x1, sp
    bl      tzbsp_exception_report
1:  b       1b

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
