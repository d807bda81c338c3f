// Reset code in the board's flash: CPU 0 copies the secure image from the
// flash (it follows this page) into secure RAM and releases the other CPUs;
// every CPU then enters the image at EL3. It also leaves the monitor's
// stack-guard word.

#define IMAGE_BASE 0x0e000000
#define IMAGE_MAX 0x00100000
#define RELEASE_FLAG 0x0efff000
#define STACK_GUARD_WORD 0x0e83f008

    .section .text, "ax"
    .global _start
_start:
    mrs     x9, mpidr_el1
    and     x10, x9, #0xff
    ubfx    x11, x9, #8, #8
    add     x10, x10, x11, lsl #1
    ldr     x12, =RELEASE_FLAG
    cbnz    x10, 2f
    adr     x13, image
    ldr     x14, =IMAGE_BASE
    ldr     x15, =IMAGE_MAX
1:  ldp     x16, x17, [x13], #16
    stp     x16, x17, [x14], #16
    subs    x15, x15, #16
    b.ne    1b
    // A stack-guard value for the monitor from the free-running counter.
    mrs     x16, cntpct_el0
    eor     x16, x16, x16, lsl #17
    ldr     x17, =STACK_GUARD_WORD
    str     w16, [x17]
    dsb     sy
    ic      iallu
    dsb     sy
    isb
    mov     x16, #1
    str     x16, [x12]
    dsb     sy
    sev
    b       3f
2:  wfe
    ldr     x16, [x12]
    cbz     x16, 2b
    // The boot information for the monitor: an empty block here unless a
    // boot chain provides one.
3:  adr     x0, boot_info
    mov     x1, xzr
    ldr     x14, =IMAGE_BASE
    br      x14

    .ltorg
    .balign 8
boot_info:
    .space 0x558
    .balign 4096
image:
