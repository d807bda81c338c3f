// Saved register state of one world, kept by the EL3 monitor and copied into
// the fatal path's crash records.
#ifndef SECURE_MONITOR_WORLD_CTX_H_
#define SECURE_MONITOR_WORLD_CTX_H_

#include <stddef.h>
#include <stdint.h>

// EL1 and EL3 system state of one world, saved and restored in this order.
enum tzbsp_el1_ctx_word {
  TZBSP_EL1_SPSR_EL1,
  TZBSP_EL1_ELR_EL1,
  TZBSP_EL1_DACR32_EL2,
  TZBSP_EL1_CNTKCTL_EL1,
  TZBSP_EL1_VBAR_EL1,
  TZBSP_EL1_TTBR1_EL1,
  TZBSP_EL1_TTBR0_EL1,
  TZBSP_EL1_TCR_EL1,
  TZBSP_EL1_TPIDR_EL0,
  TZBSP_EL1_TPIDRRO_EL0,
  TZBSP_EL1_TPIDR_EL1,
  TZBSP_EL1_SCTLR_EL1,
  TZBSP_EL1_PAR_EL1,
  TZBSP_EL1_MAIR_EL1,
  TZBSP_EL1_ESR_EL1,
  TZBSP_EL1_FAR_EL1,
  TZBSP_EL1_CSSELR_EL1,
  TZBSP_EL1_CONTEXTIDR_EL1,
  TZBSP_EL1_AMAIR_EL1,
  TZBSP_EL1_AFSR1_EL1,
  TZBSP_EL1_AFSR0_EL1,
  TZBSP_EL1_ACTLR_EL1,
  TZBSP_EL1_CPACR_EL1,
  TZBSP_EL1_ELR_EL3,
  TZBSP_EL1_SCR_EL3,
  TZBSP_EL1_SPSR_EL3,
  TZBSP_EL1_CPTR_EL3,
  TZBSP_EL1_SPSR_EL2,
  TZBSP_EL1_CTX_WORDS
};

struct tzbsp_el1_ctx {
  uint64_t w[TZBSP_EL1_CTX_WORDS];
};
static_assert(sizeof(tzbsp_el1_ctx) == 28 * 8, "tzbsp_el1_ctx is 28 words");

// Frame indices: x0..x30, then SP_EL0 and SP_EL1.
constexpr int TZBSP_FRAME_SP_EL0 = 31;
constexpr int TZBSP_FRAME_SP_EL1 = 32;
constexpr int TZBSP_FRAME_WORDS = 33;

// Per-CPU context states.
enum tzbsp_cpu_ctx_state : uint32_t {
  TZBSP_CTX_IDLE = 0,
  TZBSP_CTX_FIQ_PREEMPTED = 1,
  TZBSP_CTX_FIQ_SERVICED = 2,
  TZBSP_CTX_FIRST_ENTRY = 3,
  TZBSP_CTX_FORWARDED = 4,
  TZBSP_CTX_PREPARED = 5,
};

struct tzbsp_world_ctx {
  uint64_t regs[TZBSP_FRAME_WORDS];  // exception frame
  tzbsp_el1_ctx el1;
  uint64_t impdef;  // S3_7_C15_C0_1
  uint64_t lock;    // context 0: address of the kernel entry lock word
  uint32_t state;   // per-CPU contexts: tzbsp_cpu_ctx_state
  uint32_t reserved;
};
static_assert(sizeof(tzbsp_world_ctx) == 512, "tzbsp_world_ctx is 512 bytes");
static_assert(offsetof(tzbsp_world_ctx, el1) == 0x108, "el1 state follows the frame");

// The exception frame the monitor's vectors push: x0..x30, SP_EL0, SP_EL1.
struct tzbsp_mon_frame {
  uint64_t regs[TZBSP_FRAME_WORDS];
};
static_assert(sizeof(tzbsp_mon_frame) == 0x108, "EL3 trap frame is 0x108 bytes");

// The frame handed to the kernel's exception report: the monitor's 0x130-byte
// EL3 frame and the EL1 fault frame share this layout.
struct tzbsp_exc_frame {
  uint64_t x[31];     // 0x000
  uint64_t elr;       // 0x0f8
  uint64_t spsr;      // 0x100
  uint64_t sp_el0;    // 0x108
  uint64_t sp;        // 0x110, stack pointer of the faulting level (SP_EL1 at EL3)
  uint64_t el3_sp;    // 0x118, EL3 stack pointer before the frame (0 at EL1)
  uint64_t esr;       // 0x120
  uint64_t reserved;  // 0x128
};
static_assert(sizeof(tzbsp_exc_frame) == 0x130, "EL3 exception frame is 0x130 bytes");

// FP/SIMD state: q0..q31, FPCR, FPSR.
struct tzbsp_fp_ctx {
  uint64_t q[64];
  uint64_t fpcr;
  uint64_t fpsr;
};
static_assert(sizeof(tzbsp_fp_ctx) == 0x210, "tzbsp_fp_ctx is 0x210 bytes");

extern "C" {

// Reads all 28 words; then full barrier and instruction barrier.
void tzbsp_el1_ctx_save(tzbsp_el1_ctx* ctx);
// Writes the first 27 words (SPSR_EL2 is only saved). SCR_EL3 is installed by
// the monitor's exception return, not here.
void tzbsp_el1_ctx_restore(const tzbsp_el1_ctx* ctx);

// FP/SIMD save, restore and zero (AArch64 image: assembly).
void tzbsp_fp_save(tzbsp_fp_ctx* ctx);
void tzbsp_fp_restore(const tzbsp_fp_ctx* ctx);

}  // extern "C"

#endif  // SECURE_MONITOR_WORLD_CTX_H_
