// The services of the kernel service module that work on the processor
// (kmod.h): the calling thread's interrupt masks in its saved program
// status, and address translation.
#include <string.h>

#include "secure/apps/app_mgr.h"
#include "secure/apps/kmod.h"
#include "secure/kernel/monitor_wrappers.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/sysreg.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint32_t kOpMask = 0xffff;

// 0x35: the calling thread's interrupt masks, bits 6 and up of its saved
// program status: D, A, I, F (bits 3..0) for an EL0 thread, A, I, F
// otherwise.
constexpr uint32_t kMaskShift = 6;
constexpr uint32_t kMaskIrq = 1u << 1;
uint32_t mask_width_bits(const tzbsp_thread* t) { return (t->regs.spsr & 0xf) == 0 ? 0xf : 0x7; }

}  // namespace

extern "C" int32_t tzbsp_kmod_int_mask_invoke(void*, uint32_t op, tzbsp_app_arg* args,
                                              uint32_t counts) {
  op &= kOpMask;
  if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) return 0;
  tzbsp_thread* t = tzbsp_cur_app();
  if (op == 0 || op == 2) {
    if (counts != tzbsp_counts(0, 1, 0, 0) || !tzbsp_svc_buf_is(args[0], 4))
      return TZBSP_SVC_UNSUPPORTED;
    if (t == nullptr) return TZBSP_SVC_FAILED;
    const uint32_t bits = mask_width_bits(t);
    tzbsp_svc_put_u32(args[0], static_cast<uint32_t>(t->regs.spsr >> kMaskShift) & bits);
    if (op == 0) t->regs.spsr |= uint64_t{bits} << kMaskShift;
    return 0;
  }
  if (op == 1) {
    if (counts != tzbsp_counts(1, 0, 0, 0) || !tzbsp_svc_buf_is(args[0], 4))
      return TZBSP_SVC_UNSUPPORTED;
    if (t == nullptr) return TZBSP_SVC_FAILED;
    const uint32_t bits = mask_width_bits(t), mask = tzbsp_svc_u32(args[0], 0);
    if ((mask & ~bits) != 0) return TZBSP_SVC_ARG;
    const bool ns_irq_masked = (tzbsp_ns_irq_snapshot_bits() >> kMaskShift & kMaskIrq) != 0;
    if ((mask & kMaskIrq) == 0 && ns_irq_masked) return TZBSP_SVC_ARG2;
    t->regs.spsr = (t->regs.spsr & ~(uint64_t{bits} << kMaskShift)) | uint64_t{mask} << kMaskShift;
    return 0;
  }
  return TZBSP_SVC_UNSUPPORTED;
}

// 0x36: kind 0 translates the address as a stage-1 kernel read, kind 1 is
// the monitor's read translation request; a faulting translation answers
// 11, else the physical page address.
extern "C" int32_t tzbsp_kmod_translate_invoke(void*, uint32_t op, tzbsp_app_arg* args,
                                               uint32_t counts) {
  op &= kOpMask;
  if (op == TZBSP_OP_RETAIN || op == TZBSP_OP_RELEASE) return 0;
  if (op != 0 || counts != tzbsp_counts(1, 1, 0, 0) || !tzbsp_svc_buf_is(args[0], 12) ||
      !tzbsp_svc_buf_is(args[1], 8)) {
    return TZBSP_SVC_UNSUPPORTED;
  }
  const uint64_t address = tzbsp_svc_u64(args[0], 0);
  const uint32_t kind = tzbsp_svc_u32(args[0], 2);
  uint64_t par;
  if (kind == 0) {
    const uint32_t saved = tzbsp_int_save_disable();
    sysreg_op(SYSOP_AT_S1E1R, address);
    sysreg_op(SYSOP_ISB, 0);
    par = sysreg_read(SYSREG_PAR_EL1);
    tzbsp_int_restore(saved);
  } else if (kind == 1) {
    par = tzbsp_mon_at_read(0);
  } else {
    return TZBSP_SVC_ARG;
  }
  if ((par & 1) != 0) return TZBSP_SVC_ARG2;
  const uint64_t page = par & 0xfffffffff000ull;
  memcpy(args[1].b.ptr, &page, 8);
  return 0;
}
