// Reset code in the board's flash: CPU 0 copies the secure image from the
// flash (it follows this page) into secure RAM and releases the other CPUs;
// every CPU then enters the image at EL3. It also leaves the monitor's
// stack-guard word. The image's cold boot gets the boot-information block in
// x0: the one the test harness placed in the flash after the image when there
// is one, else the built-in block below.

#define IMAGE_BASE 0x0e000000
#define IMAGE_MAX 0x00100000
#define RELEASE_FLAG 0x0efff000
#define STACK_GUARD_WORD 0x0e83f008
#define FLASH_BOOT_INFO 0x00200000
#define FLASH_BOOT_INFO_MAGIC 0x464e4942  // "BINF", then the block at +16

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
3:  ldr     x0, =FLASH_BOOT_INFO
    ldr     w16, [x0]
    ldr     w17, =FLASH_BOOT_INFO_MAGIC
    cmp     w16, w17
    add     x0, x0, #16
    adr     x16, default_boot_info
    csel    x0, x0, x16, eq
    mov     x1, xzr
    ldr     x14, =IMAGE_BASE
    br      x14

    .ltorg

// One 120-byte boot record: image id, execution state (2 = 64-bit), entry,
// the boot chain's debug state; everything else zero.
.macro boot_record id, state, entry, debug
    .word   \id, \state
    .quad   \entry
    .fill   0x28 - 0x10, 1, 0
    .word   \debug
    .fill   120 - 0x2c, 1, 0
.endm

// The built-in boot information (1368 bytes, version 2): the boot chain's
// own record with debug not allowed, record 9 without an image (the payload's
// x0 and x1 are 0) and record 21, the payload at 0x40200000 in AArch64.
    .balign 8
default_boot_info:
    .quad   0
    .word   2, 3, 0, 0
    boot_record 0, 2, 0, 0
    boot_record 9, 0, 0, 0
    boot_record 21, 2, 0x40200000, 0
    .fill   (11 - 3) * 120, 1, 0
    .fill   16 + 8, 1, 0
default_boot_info_end:
    .if default_boot_info_end - default_boot_info != 1368
    .error "the boot-information block is 1368 bytes"
    .endif

    .balign 4096
image:
