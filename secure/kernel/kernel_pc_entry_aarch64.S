// The power-collapse entry (registered with monitor service 0x08). The
// monitor enters it on this CPU for normal-world id 0x02000102 with x0 = 0
// and x1 = the state word; on this CPU's 2 KB stack the state goes to
// tzbsp_kernel_pc_main, which hands the result back to the monitor.

#define CPU_STACK_SHIFT 11

    .section .text, "ax"
    .global tzbsp_kernel_pc_entry
tzbsp_kernel_pc_entry:
    mrs     x9, mpidr_el1
    ubfx    x10, x9, #8, #8
    and     x9, x9, #0xff
    add     x9, x9, x10, lsl #1
    ldr     x10, =tzbsp_kernel_cpu_stacks_top
    sub     x10, x10, x9, lsl #CPU_STACK_SHIFT
    mov     sp, x10
    mov     x0, x1
    bl      tzbsp_kernel_pc_main
1:  b       1b
