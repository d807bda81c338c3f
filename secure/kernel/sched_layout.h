// Offsets into the thread control block and the switch frame that the
// AArch64 switch code uses; sched.cc checks them against the structure.
#ifndef SECURE_KERNEL_SCHED_LAYOUT_H_
#define SECURE_KERNEL_SCHED_LAYOUT_H_

#define TZBSP_THREAD_REGS 128
#define TZBSP_THREAD_X30 (TZBSP_THREAD_REGS + 30 * 8)
#define TZBSP_THREAD_SP_EL0 (TZBSP_THREAD_REGS + 31 * 8)
#define TZBSP_THREAD_KSP (TZBSP_THREAD_REGS + 33 * 8)
#define TZBSP_THREAD_SPSR (TZBSP_THREAD_REGS + 34 * 8)
#define TZBSP_THREAD_EXC_STACK 424

// The switch frame: x4 (written as 0), x5..x29, x30, SP.
#define TZBSP_SWITCH_FRAME 224
#define TZBSP_FRAME_X30 208
#define TZBSP_FRAME_SP 216

#endif  // SECURE_KERNEL_SCHED_LAYOUT_H_
