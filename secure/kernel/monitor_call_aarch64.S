// The kernel's monitor-call gates (secure EL1).

    .section .text, "ax"

// tzbsp_monitor_call_regs (x0..x4, out): SMC; the monitor's x0..x7 go to out.
// Services that switch worlds come back here with the next request, after
// the monitor restored this frame; out is therefore kept on the stack.
    .global tzbsp_monitor_call_regs
tzbsp_monitor_call_regs:
    stp     x29, x30, [sp, #-32]!
    mov     x29, sp
    str     x5, [sp, #16]
    smc     #0
    ldr     x8, [sp, #16]
    stp     x0, x1, [x8, #0]
    stp     x2, x3, [x8, #16]
    stp     x4, x5, [x8, #32]
    stp     x6, x7, [x8, #48]
    ldp     x29, x30, [sp], #32
    ret

// tzbsp_monitor_call (x0..x7): SMC; returns the monitor's x0.
    .global tzbsp_monitor_call
tzbsp_monitor_call:
    smc     #0
    ret
