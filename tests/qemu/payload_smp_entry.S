// Entry of the secondary CPUs of the SMP payload: CPU_ON starts a CPU here
// at EL2 with the context id in x0. Each CPU gets its own stack (by MPIDR
// affinity 0) and runs payload_secondary(context id, x1, cpu).

#define STACK_SIZE 0x2000

    .section .text, "ax"
    .global payload_secondary_entry
payload_secondary_entry:
    mrs     x9, mpidr_el1
    and     x2, x9, #0xff
    ldr     x10, =payload_cpu_stacks_top
    sub     x10, x10, x2, lsl #13
    mov     sp, x10
    bl      payload_secondary
1:  b       1b

    .section .bss.cpu_stacks, "aw", %nobits
    .balign 16
payload_cpu_stacks:
    .space  STACK_SIZE * 4
payload_cpu_stacks_top:
