#include "secure/monitor/monitor.h"

#include "secure/kernel/hwio.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/cpu_setup.h"

extern "C" {
tzbsp_mon_state g_tzbsp_mon;
tzbsp_mon_target g_tzbsp_mon_target;
}

namespace {

constexpr uint64_t kScrSecure = 0xe00;  // SIF, RW, ST; NS clear
constexpr uint64_t kScrNs = 0x1;
constexpr uint64_t kScrRw = 0x400;
// Services 0x06/0x07 map the pages up to x1 + this span.
constexpr uint64_t kNsCtxMapSpan = 0x1050;
constexpr uint64_t kSpsrKernelEntry = 0x1c5;  // EL1h, A, I, F masked
constexpr uint64_t kSpsrI = 0x80;
constexpr uint64_t kSpsrF = 0x40;
constexpr uint64_t kSpsrAif = 0x1c0;
constexpr uint64_t kCpacrFpenMask = 3u << 20;
constexpr uint64_t kCpacrFpenSecure = 1u << 20;
constexpr uint64_t kCpacrFpenAll = 3u << 20;
constexpr uint64_t kCptrTfp = 1u << 10;
constexpr uint64_t kHcrRw = 1u << 31;

constexpr uint64_t kEcFp = 0x07;
constexpr uint64_t kEcSmc32 = 0x13;
constexpr uint64_t kEcSmc64 = 0x17;

constexpr uint32_t kIdPowerCollapse = 0x02000102;
constexpr uint32_t kIdClearDebugCtl = 0x02000109;
constexpr uint32_t kIdCpuFeature = 0x02000112;
constexpr uint32_t kIdNotSupported = 0x02000305;
constexpr uint32_t kIdScratchRead = 0x02000501;
constexpr uint32_t kIdScratchWrite = 0x02000502;
constexpr uint32_t kIdIrqError = 0x02000902;
constexpr uint32_t kIdSecondaryCall = 0x3400fa04;
// The debug scratch bit of the boot scratch register: start-up security
// decisions follow it, so the normal world may not change it.
constexpr uint32_t kDebugScratchBit = 1u << 4;

tzbsp_mon_state& mon() { return g_tzbsp_mon; }

// The monitor's translation tables: 2 level-2 and 4 level-3 tables.
alignas(4096) uint64_t g_el3_l1[TZBSP_MMU_L1_ENTRIES];
alignas(4096) uint64_t g_el3_l2[2 * TZBSP_MMU_TABLE_ENTRIES];
alignas(4096) uint64_t g_el3_l3[4 * TZBSP_MMU_TABLE_ENTRIES];
tzbsp_spin_lock_t g_el3_table_lock;
tzbsp_mmu_ctx g_el3_ctx;

void lock_tables(void* l) { tzbsp_spin_lock(static_cast<tzbsp_spin_lock_t*>(l)); }
void unlock_tables(void* l) { tzbsp_spin_unlock(static_cast<tzbsp_spin_lock_t*>(l)); }
bool tables_locked(void* l) { return tzbsp_spin_lock_held(static_cast<tzbsp_spin_lock_t*>(l)); }

// Builds the EL3 tables from the target's list and turns the EL3 MMU on;
// a failed build stops the CPU.
void build_el3_tables() {
  if (g_tzbsp_mon_target.el3_regions == nullptr) return;
  g_el3_ctx = {};
  g_el3_ctx.lock_data = &g_el3_table_lock;
  g_el3_ctx.lock = lock_tables;
  g_el3_ctx.unlock = unlock_tables;
  g_el3_ctx.is_locked = tables_locked;
  g_el3_ctx.l1_table = g_el3_l1;
  g_el3_ctx.l2_pool = g_el3_l2;
  g_el3_ctx.l2_count = 2;
  g_el3_ctx.l3_pool = g_el3_l3;
  g_el3_ctx.l3_count = 4;
  if (tzbsp_mmu_ctx_install(&g_el3_ctx) != 0 ||
      tzbsp_mmu_build(g_tzbsp_mon_target.el3_regions, g_tzbsp_mon_target.el3_capacity) != 0) {
    tzbsp_loop_forever();
  }
  tzbsp_mmu_enable_el3(reinterpret_cast<uint64_t>(g_el3_l1), TZBSP_MON_MAIR, TZBSP_MON_TCR);
}

bool el3_tables_live() { return g_tzbsp_mon_target.el3_regions != nullptr; }

// Whole pages in KiB, rounded up without wrapping: a length near 2^64 stays
// too large for the tables, which refuse it.
uint64_t range_kb(uint64_t len) { return (len / 4096 + (len % 4096 != 0)) * 4; }

uint32_t cpu() { return tzbsp_cur_cpu_num() & (TZBSP_MAX_CPUS - 1); }

void copy_regs(uint64_t* dst, const uint64_t* src) {
  for (int i = 0; i < TZBSP_FRAME_WORDS; ++i) dst[i] = src[i];
}

bool is_psci_id(uint32_t masked) {
  return (masked >= 0x04000000 && masked <= 0x0400000c) || masked == 0x04000020;
}

bool is_forwarded(uint32_t masked) {
  return masked == kIdPowerCollapse || masked == kIdIrqError || is_psci_id(masked);
}

// Old chip revisions keep the boot scratch value in the top half of a
// different register.
bool old_scratch_location() {
  uint32_t version = hwio_read32(tzbsp_layout::kChipVersionReg);
  return ((version >> 16) & 0xfff) == 0 && ((version >> 8) & 0xff) < 0x03;
}

uint32_t scratch_read() {
  if (old_scratch_location()) return hwio_read32(tzbsp_layout::kOldScratchReg) >> 16;
  return hwio_read32(tzbsp_layout::kBootScratchReg);
}

void scratch_write(uint32_t value) {
  if (old_scratch_location()) {
    uint32_t reg = hwio_read32(tzbsp_layout::kOldScratchReg);
    hwio_write32(tzbsp_layout::kOldScratchReg, (reg & 0xffff) | (value << 16));
  } else {
    hwio_write32(tzbsp_layout::kBootScratchReg, value);
  }
}

// Saves the current frame and EL1 state into ctx; the saved SCR is the one
// the world ran with, NS clear.
void save_world(tzbsp_world_ctx* ctx, const tzbsp_mon_frame* frame, uint64_t prev_scr) {
  copy_regs(ctx->regs, frame->regs);
  tzbsp_el1_ctx_save(&ctx->el1);
  ctx->el1.w[TZBSP_EL1_SCR_EL3] = prev_scr & ~kScrNs;
}

// Loads ctx's frame and EL1 state; returns the SCR it runs with.
uint64_t load_world(const tzbsp_world_ctx* ctx, tzbsp_mon_frame* frame, bool ns) {
  copy_regs(frame->regs, ctx->regs);
  tzbsp_el1_ctx_restore(&ctx->el1);
  uint64_t scr = ctx->el1.w[TZBSP_EL1_SCR_EL3];
  return ns ? (scr | kScrNs) : (scr & ~kScrNs);
}

// Leaves towards the normal world after a switching service. `results`
// applies the service's register rule to the normal world's frame.
enum class ns_regs { kResults, kAsIs, kSuspend, kNone };

uint64_t to_normal_world(tzbsp_mon_frame* frame, uint64_t prev_scr, ns_regs rule) {
  tzbsp_mon_state& m = mon();
  tzbsp_world_ctx& pc = m.cpu[cpu()];
  if (pc.state == TZBSP_CTX_FIQ_SERVICED || pc.state == TZBSP_CTX_FIRST_ENTRY ||
      pc.state == TZBSP_CTX_PREPARED) {
    pc.state = TZBSP_CTX_IDLE;
    return load_world(&pc, frame, true);
  }
  if (rule != ns_regs::kNone && !tzbsp_spin_lock_held(&m.kernel_entry_lock)) {
    tzbsp_loop_forever();
  }
  uint64_t results[4] = {frame->regs[1], frame->regs[2], frame->regs[3], frame->regs[4]};
  save_world(&m.kernel, frame, prev_scr);
  m.kernel.el1.w[TZBSP_EL1_CPACR_EL1] =
      (m.kernel.el1.w[TZBSP_EL1_CPACR_EL1] & ~kCpacrFpenMask) | kCpacrFpenSecure;
  uint64_t scr = load_world(&m.ns, frame, true);
  bool a64 = (scr & kScrRw) != 0;
  switch (rule) {
    case ns_regs::kResults:
      for (int i = 0; i < 4; ++i) frame->regs[i] = results[i];
      if (a64) {
        for (int i = 4; i <= 17; ++i) frame->regs[i] = 0;
      }
      break;
    case ns_regs::kAsIs:
      for (int i = 9; i <= 17; ++i) frame->regs[i] = 0;
      break;
    case ns_regs::kSuspend:
      frame->regs[0] = 1;
      frame->regs[6] = 1;
      m.suspended = 1;
      break;
    case ns_regs::kNone:
      break;
  }
  if (m.ns_fp_saved) {
    tzbsp_fp_restore(&m.ns_fp);
    m.ns_fp_saved = 0;
  }
  // A CPU that leaves without holding the lock (service 0x1d after a warm
  // boot) must not free it under the CPU whose request is in the kernel.
  if (tzbsp_spin_lock_held(&m.kernel_entry_lock)) tzbsp_spin_unlock(&m.kernel_entry_lock);
  return scr;
}

// Step 5 of the normal-world SMC path: the kernel continues after its last
// monitor call with the caller's x0..x7, or a prepared per-CPU entry runs.
uint64_t enter_kernel(tzbsp_mon_frame* frame, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  tzbsp_world_ctx& pc = m.cpu[cpu()];
  if (pc.state == TZBSP_CTX_FORWARDED) {
    uint64_t w[8];
    for (int i = 0; i < 8; ++i) w[i] = pc.regs[i];
    uint64_t entry = pc.el1.w[TZBSP_EL1_ELR_EL3];
    uint64_t spsr = pc.el1.w[TZBSP_EL1_SPSR_EL3];
    pc.state = TZBSP_CTX_IDLE;
    save_world(&pc, frame, prev_scr);
    tzbsp_el1_ctx_restore(&m.kernel.el1);
    copy_regs(frame->regs, m.kernel.regs);
    for (int i = 0; i < 8; ++i) frame->regs[i] = w[i];
    sysreg_write(SYSREG_ELR_EL3, entry);
    sysreg_write(SYSREG_SPSR_EL3, spsr);
    return m.kernel.el1.w[TZBSP_EL1_SCR_EL3] & ~kScrNs;
  }
  save_world(&m.ns, frame, prev_scr);
  tzbsp_el1_ctx_restore(&m.kernel.el1);
  for (int i = 8; i < TZBSP_FRAME_WORDS; ++i) frame->regs[i] = m.kernel.regs[i];
  return m.kernel.el1.w[TZBSP_EL1_SCR_EL3] & ~kScrNs;
}

// Forwarded ids run a registered kernel routine on this CPU.
uint64_t forward_to_kernel(tzbsp_mon_frame* frame, uint64_t prev_scr, uint32_t masked) {
  tzbsp_mon_state& m = mon();
  uint32_t me = cpu();
  tzbsp_world_ctx& pc = m.cpu[me];
  uint64_t entry;
  for (int i = 2; i < 8; ++i) pc.regs[i] = 0;
  if (masked == kIdPowerCollapse) {
    entry = m.pc_routine;
    pc.regs[0] = 0;
    pc.regs[1] = frame->regs[2];
    ++m.pc_calls[me];
    if (m.nesting[me] > 0) --m.nesting[me];
  } else if (masked == kIdIrqError) {
    entry = m.irq_err_routine;
    pc.regs[0] = frame->regs[2];
    pc.regs[1] = 0;
  } else {
    // PSCI calls take their arguments in x1..x3 (CPU_ON: target, entry,
    // context id): the routine gets x0..x7 as the caller passed them.
    entry = m.psci_routine;
    for (int i = 0; i < 8; ++i) pc.regs[i] = frame->regs[i];
  }
  pc.el1.w[TZBSP_EL1_ELR_EL3] = entry;
  pc.el1.w[TZBSP_EL1_SPSR_EL3] = m.kernel.el1.w[TZBSP_EL1_SPSR_EL3] | kSpsrI | kSpsrF;
  pc.state = TZBSP_CTX_FORWARDED;
  return enter_kernel(frame, prev_scr);
}

uint64_t ns_smc(tzbsp_mon_frame* frame, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  if (tzbsp_mon_ns_served(frame)) return prev_scr;
  uint32_t masked = static_cast<uint32_t>(frame->regs[0]) & 0x3fffffff;
  if (is_forwarded(masked)) return forward_to_kernel(frame, prev_scr, masked);
  if (m.suspended && frame->regs[6] != 1) {
    frame->regs[0] = static_cast<uint64_t>(-13);
    return prev_scr;
  }
  tzbsp_spin_lock(&m.kernel_entry_lock);
  m.kernel.el1.w[TZBSP_EL1_SPSR_EL3] |= kSpsrI | kSpsrF;
  m.suspended = 0;
  return enter_kernel(frame, prev_scr);
}

// Service 0x0e: prepare the normal world's first entry on this CPU.
void init_done(const tzbsp_mon_frame* frame) {
  tzbsp_mon_state& m = mon();
  uint32_t me = cpu();
  tzbsp_world_ctx& pc = m.cpu[me];
  for (uint64_t& r : pc.regs) r = 0;
  for (uint64_t& w : pc.el1.w) w = 0;
  pc.regs[0] = frame->regs[1];
  pc.regs[1] = frame->regs[2];
  pc.el1.w[TZBSP_EL1_ELR_EL3] = frame->regs[3];
  uint64_t x4 = frame->regs[4], x5 = frame->regs[5];
  uint64_t scr, spsr;
  if (x5 == 2 && x4 == 2) {
    scr = 0x504, spsr = 0x89;
  } else if (x5 == 2) {
    scr = 0x104, spsr = 0x9a;
  } else if (x4 == 2) {
    scr = 0x404, spsr = 0x85;
    sysreg_set_bits(SYSREG_HCR_EL2, kHcrRw);
  } else {
    scr = 0x4, spsr = 0x93;
    sysreg_clear_bits(SYSREG_HCR_EL2, kHcrRw);
  }
  pc.el1.w[TZBSP_EL1_SCR_EL3] = scr;
  pc.el1.w[TZBSP_EL1_SPSR_EL3] = spsr;
  pc.state = TZBSP_CTX_FIRST_ENTRY;
  m.smc_loop_entry = frame->regs[6];
  m.int_sp_el1[me] = frame->regs[7];
  tzbsp_gic_el3_setup();
}

// Service 0x0b: the saved state that the fatal path records.
void copy_saved_state(uint64_t buffer) {
  tzbsp_mon_state& m = mon();
  uint32_t me = cpu();
  auto* out = reinterpret_cast<uint8_t*>(buffer);
  const tzbsp_world_ctx* src = nullptr;
  if (tzbsp_spin_lock_held(&m.kernel_entry_lock)) {
    src = &m.ns;
  } else if (m.cpu[me].state == TZBSP_CTX_FIQ_PREEMPTED) {
    src = &m.cpu[me];
  }
  if (src != nullptr) {
    tzbsp_memcpy(out, src, sizeof(tzbsp_world_ctx));
  } else {
    tzbsp_mon_memset(out, 0, sizeof(tzbsp_world_ctx));
  }
  auto put64 = [out](uint32_t off, uint64_t v) { tzbsp_memcpy(out + off, &v, 8); };
  auto put32 = [out](uint32_t off, uint32_t v) { tzbsp_memcpy(out + off, &v, 4); };
  put64(0x208, sysreg_read(SYSREG_SP_EL2));
  put64(0x210, sysreg_read(SYSREG_SPSR_EL2));
  put64(0x218, sysreg_read(SYSREG_ELR_EL2));
  put32(0x33c, m.entered[me]);
  put32(0x340, m.nesting[me]);
}

// The power-collapse entry calls it while it holds its cluster's lock; the
// lock is not recursive, so it is taken here only for a caller without it.
void cluster_state(uint64_t op) {
  tzbsp_mon_state& m = mon();
  uint32_t cl = tzbsp_cur_cluster_num();
  bool take = !tzbsp_spin_lock_held(&m.cluster_lock[cl]);
  if (take) tzbsp_spin_lock(&m.cluster_lock[cl]);
  switch (op) {
    case 1:
      m.cluster_flag[cl] = 1;
      ++m.cluster_count[cl];
      break;
    case 2:
      m.system_flag = 1;
      ++m.cluster_count[cl];
      break;
    case 3:
      if (m.cluster_count[cl] > 0) --m.cluster_count[cl];
      m.cluster_flag[cl] = 0;
      m.system_flag = 0;
      break;
    default:
      ++m.cluster_count[cl];
      break;
  }
  if (take) tzbsp_spin_unlock(&m.cluster_lock[cl]);
}

// Service 0x34 gives the secondary context its SCR; until then it is zero.
bool secondary_ready() { return mon().secondary.el1.w[TZBSP_EL1_SCR_EL3] != 0; }

uint64_t switch_to_secondary(tzbsp_mon_frame* frame, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  save_world(&m.kernel, frame, prev_scr);
  uint64_t scr = load_world(&m.secondary, frame, false);
  sysreg_op(SYSOP_TLBI_VMALLE1, 0);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_ISB, 0);
  return scr;
}

// The AArch32 secondary context calls back into the kernel.
uint64_t secondary_smc(tzbsp_mon_frame* frame, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  if (static_cast<uint32_t>(frame->regs[0]) != kIdSecondaryCall) tzbsp_loop_forever();
  uint64_t args[8];
  for (int i = 0; i < 8; ++i) args[i] = frame->regs[i];
  save_world(&m.secondary, frame, prev_scr);
  uint64_t scr = load_world(&m.kernel, frame, false);
  for (int i = 0; i < 8; ++i) frame->regs[i] = args[i];
  sysreg_op(SYSOP_TLBI_VMALLE1, 0);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_ISB, 0);
  return scr;
}

#if defined(TZBSP_TEST_SERVICES)
[[gnu::noinline]] void test_el3_fault() { __builtin_trap(); }
#endif

uint64_t secure_smc(tzbsp_mon_frame* frame, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  if ((prev_scr & kScrRw) == 0) return secondary_smc(frame, prev_scr);
  uint64_t* x = frame->regs;
  uint32_t me = cpu();
  tzbsp_world_ctx& pc = m.cpu[me];
  switch (x[0]) {
    case TZBSP_MON_RETURN_RESULTS:
      return to_normal_world(frame, prev_scr, ns_regs::kResults);
    case TZBSP_MON_RETURN_AS_IS:
      return to_normal_world(frame, prev_scr, ns_regs::kAsIs);
    case TZBSP_MON_FIQ_DONE:
      pc.state = TZBSP_CTX_FIQ_SERVICED;
      return to_normal_world(frame, prev_scr, ns_regs::kNone);
    case TZBSP_MON_MAP:
      x[0] = el3_tables_live() ? static_cast<uint64_t>(static_cast<int64_t>(tzbsp_mmu_remap(
                                     x[1], x[2], x[3], static_cast<uint32_t>(x[4]))))
                               : 0;
      break;
    case TZBSP_MON_TABLE_OP:
      // The kernel's tables, built from its mapping list (x1, x2 slots). The
      // kernel turns its translation on over them, so a failed build is
      // reported rather than answered as done.
      x[0] = static_cast<uint64_t>(static_cast<int64_t>(
          x[2] > UINT32_MAX ? -1
                            : tzbsp_mmu_build_el1(reinterpret_cast<tzbsp_mmu_region*>(x[1]),
                                                  static_cast<uint32_t>(x[2]))));
      break;
    case 0x04:
    case 0x05:
      x[0] = static_cast<uint64_t>(-4);
      break;
    case TZBSP_MON_NS_CTX_MAP_A:
    case TZBSP_MON_NS_CTX_MAP_B:
      tzbsp_mon_memset(&m.ns, 0, sizeof(m.ns));
      // The pages from the one holding x1 to the one holding x1 + 0x1050,
      // read-only and execute-never; an x1 whose end would wrap maps nothing.
      if (el3_tables_live() && x[1] <= UINT64_MAX - kNsCtxMapSpan) {
        uint64_t first = x[1] & ~uint64_t{0xfff};
        uint64_t last = (x[1] + kNsCtxMapSpan) & ~uint64_t{0xfff};
        tzbsp_mmu_remap(first, first, (last - first) / 1024 + 4, TZBSP_MMU_WB_RO_XN);
      }
      x[0] = 0;
      break;
    case TZBSP_MON_REG_PC_ROUTINE:
      m.pc_routine = x[1];
      break;
    case TZBSP_MON_RESUME_ENTRY:
    case TZBSP_MON_RESUME_ENTRY_AT:
      for (int i = 0; i < 4; ++i) pc.regs[i] = x[i + 1];
      if (x[0] == TZBSP_MON_RESUME_ENTRY) {
        ++m.resume_calls[me];
      } else if (x[8] != 0) {
        pc.el1.w[TZBSP_EL1_ELR_EL3] = x[8];
      }
      pc.state = TZBSP_CTX_PREPARED;
      return to_normal_world(frame, prev_scr, ns_regs::kNone);
    case TZBSP_MON_SUSPEND:
      return to_normal_world(frame, prev_scr, ns_regs::kSuspend);
    case TZBSP_MON_SAVED_STATE:
      copy_saved_state(x[1]);
      x[0] = 0;
      break;
    case TZBSP_MON_WARM_VALUES:
      m.warm_values[0] = static_cast<uint32_t>(x[1]);
      m.warm_values[1] = static_cast<uint32_t>(x[2]);
      break;
    case TZBSP_MON_SET_CNTFRQ:
      sysreg_write(SYSREG_CNTFRQ_EL0, x[1]);
      break;
    case TZBSP_MON_INIT_DONE:
      init_done(frame);
      x[0] = 0;
      break;
    case TZBSP_MON_IN_FIQ:
      x[0] = pc.state == TZBSP_CTX_FIQ_PREEMPTED ? 1 : 0;
      break;
    case TZBSP_MON_LOCK_OWNER:
      x[0] = m.kernel_entry_lock.owner;
      break;
    case TZBSP_MON_NS_CTX_ADDR:
      x[0] = reinterpret_cast<uint64_t>(&m.ns);
      break;
    case TZBSP_MON_KERNEL_CTX_ADDR:
      x[0] = reinterpret_cast<uint64_t>(&m.kernel);
      break;
    case TZBSP_MON_CPU_CTX_ADDR:
      x[0] = reinterpret_cast<uint64_t>(&pc);
      break;
    case TZBSP_MON_CPU_CTX_ELR:
      x[0] = pc.el1.w[TZBSP_EL1_ELR_EL3];
      break;
    case TZBSP_MON_SPSR_EL2:
    case TZBSP_MON_SPSR_EL2_READ:
      x[0] = sysreg_read(SYSREG_SPSR_EL2);
      break;
    case TZBSP_MON_SECURE_DEBUG:
      if (x[1] != 0) {
        sysreg_write(SYSREG_SDER32_EL3, 3);
        sysreg_write(SYSREG_MDCR_EL3, 0x2c000);
      }
      break;
    case TZBSP_MON_UNSUPPORTED:
      x[0] = static_cast<uint64_t>(-1);
      break;
    case TZBSP_MON_SERVES_ID:
      x[0] = static_cast<uint64_t>(tzbsp_mon_serves_id(x[1]));
      break;
    case TZBSP_MON_REG_IRQ_ERR_ROUTINE:
      m.irq_err_routine = x[1];
      break;
    case TZBSP_MON_TLBI_EL1:
      sysreg_op(SYSOP_TLBI_VMALLE1, 0);
      sysreg_op(SYSOP_DSB_SY, 0);
      break;
    case TZBSP_MON_TLBI_EL1_IS:
      sysreg_op(SYSOP_TLBI_VMALLE1IS, 0);
      sysreg_op(SYSOP_DSB_ISH, 0);
      x[0] = 0;
      break;
    case TZBSP_MON_LEAVE_TO_NS:
      pc.regs[TZBSP_FRAME_SP_EL0] = x[TZBSP_FRAME_SP_EL0];
      pc.regs[TZBSP_FRAME_SP_EL1] = x[TZBSP_FRAME_SP_EL1];
      if (x[1] != 0) {
        copy_regs(m.kernel.regs, pc.regs);
        tzbsp_el1_ctx_save(&m.kernel.el1);
        m.kernel.el1.w[TZBSP_EL1_ELR_EL3] = m.smc_loop_entry;
        m.kernel.el1.w[TZBSP_EL1_SCR_EL3] = prev_scr & ~kScrNs;
        m.int_sp_el0[me] = x[TZBSP_FRAME_SP_EL0];
      }
      return to_normal_world(frame, prev_scr, ns_regs::kNone);
    case TZBSP_MON_REG_PSCI:
      m.psci_routine = x[1];
      break;
    case TZBSP_MON_CLUSTER_STATE:
      cluster_state(x[1]);
      break;
    case TZBSP_MON_WFI: {
      uint64_t mair = sysreg_read(SYSREG_MAIR_EL1);
      uint64_t vttbr = sysreg_read(SYSREG_VTTBR_EL2);
      sysreg_op(SYSOP_DSB_SY, 0);
      sysreg_op(SYSOP_WFI, 0);
      sysreg_write(SYSREG_MAIR_EL1, mair);
      sysreg_write(SYSREG_VTTBR_EL2, vttbr);
      x[0] = 0;
      break;
    }
    case TZBSP_MON_REG_EXC_HANDLER:
      m.exc_handler = x[1];
      break;
    case TZBSP_MON_PC_ROUTINE:
      ++m.pc_calls[me];
      if (m.nesting[me] > 0) --m.nesting[me];
      x[0] = m.pc_routine;
      break;
    case TZBSP_MON_WORK_AREA:
      x[0] = (x[1] < 2 && x[2] < 2) ? g_tzbsp_mon_target.work_area[x[1]][x[2]] : 0;
      break;
    case TZBSP_MON_SAVE_NS_FP:
      if (!m.ns_fp_saved) {
        tzbsp_fp_save(&m.ns_fp);
        m.ns_fp_saved = 1;
      }
      x[0] = 0;
      break;
    case TZBSP_MON_MAP_RANGE:
      if (x[3] != 0) {
        if (el3_tables_live()) tzbsp_mmu_remap(x[1], x[1], range_kb(x[2]), TZBSP_MMU_WB_XN);
        tzbsp_dcache_inval_region(reinterpret_cast<void*>(x[1]), x[2]);
      } else {
        tzbsp_dcache_flush_region(reinterpret_cast<void*>(x[1]), x[2]);
        if (el3_tables_live()) tzbsp_mmu_remap(x[1], x[1], range_kb(x[2]), TZBSP_MMU_UNMAPPED);
      }
      x[0] = 0;
      break;
    case TZBSP_MON_SET_IMPDEF:
      sysreg_write(SYSREG_IMP_S3_7_C15_C0_1, x[1]);
      m.kernel.impdef = x[1];
      m.ns.impdef = x[2];
      x[0] = 0;
      break;
    case TZBSP_MON_NS_AT_READ:
    case TZBSP_MON_NS_AT_WRITE: {
      tzbsp_el1_ctx kernel_el1;
      tzbsp_el1_ctx_save(&kernel_el1);
      tzbsp_el1_ctx_restore(&m.ns.el1);
      sysreg_write(SYSREG_SCR_EL3, prev_scr | kScrNs);
      sysreg_op(SYSOP_ISB, 0);
      // Both stages: the answer is the physical address, also when the
      // normal world's hypervisor translates its EL1 addresses again.
      sysreg_op(x[0] == TZBSP_MON_NS_AT_READ ? SYSOP_AT_S12E1R : SYSOP_AT_S12E1W, x[1]);
      sysreg_op(SYSOP_ISB, 0);
      x[0] = sysreg_read(SYSREG_PAR_EL1);
      sysreg_write(SYSREG_SCR_EL3, kScrSecure);
      sysreg_op(SYSOP_ISB, 0);
      tzbsp_el1_ctx_restore(&kernel_el1);
      sysreg_write(SYSREG_PAR_EL1, kernel_el1.w[TZBSP_EL1_PAR_EL1]);
      break;
    }
    case TZBSP_MON_SECONDARY_SETUP: {
      tzbsp_world_ctx& sc = m.secondary;
      tzbsp_mon_memset(&sc, 0, sizeof(sc));
      sc.regs[0] = x[2];
      sc.regs[1] = x[3];
      sc.el1.w[TZBSP_EL1_ELR_EL3] = x[1];
      sc.el1.w[TZBSP_EL1_SCR_EL3] = 0x208;
      sc.el1.w[TZBSP_EL1_SPSR_EL3] = 0x1d3;
      return switch_to_secondary(frame, prev_scr);
    }
    case TZBSP_MON_SECONDARY_ENTER:
      // Without a context set up by service 0x34 there is nothing to enter:
      // its zeroed state would run from address 0 and never come back.
      if (!secondary_ready()) {
        x[0] = static_cast<uint64_t>(-4);
        break;
      }
      for (int i = 0; i <= 4; ++i) m.secondary.regs[i] = x[i];
      return switch_to_secondary(frame, prev_scr);
    case TZBSP_MON_SECONDARY_NOP:
      x[0] = 0;
      break;
    case TZBSP_MON_SECONDARY_CALL:
      sysreg_write(SYSREG_SPSR_EL3, sysreg_read(SYSREG_SPSR_EL3) | kSpsrI | kSpsrF);
      break;
    case TZBSP_MON_SECONDARY_RESUME:
      if (!secondary_ready()) {
        x[0] = static_cast<uint64_t>(-4);
        break;
      }
      m.secondary.regs[0] = x[1];
      m.secondary.regs[1] = x[2];
      return switch_to_secondary(frame, prev_scr);
#if defined(TZBSP_TARGET_QEMU)
    case TZBSP_MON_BOARD_POWER_OFF:
      ++m.pc_calls[me];
      if (m.nesting[me] > 0) --m.nesting[me];
      pc.state = TZBSP_CTX_IDLE;
      tzbsp_mon_target_cpu_off();
#endif
#if defined(TZBSP_TEST_SERVICES)
    case TZBSP_MON_TEST_EL3_FAULT:
      test_el3_fault();
      break;
#endif
    default:
      x[0] = static_cast<uint64_t>(-4);
      tzbsp_loop_forever();
  }
  return prev_scr;
}

// FP/SIMD access trap: let the trapping world use the registers.
uint64_t fp_trap(uint64_t prev_scr) {
  bool ns = (prev_scr & kScrNs) != 0;
  mon().ns_fp_trapped = ns ? 1 : 0;
  uint64_t cpacr = sysreg_read(SYSREG_CPACR_EL1) & ~kCpacrFpenMask;
  sysreg_write(SYSREG_CPACR_EL1, cpacr | (ns ? kCpacrFpenAll : kCpacrFpenSecure));
  sysreg_clear_bits(SYSREG_CPTR_EL3, kCptrTfp);
  return prev_scr;
}

// A secure FIQ arrived while the normal world ran: the kernel's loop starts
// afresh on this CPU with x0 = 3.
uint64_t ns_fiq(tzbsp_mon_frame* frame, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  uint32_t me = cpu();
  tzbsp_world_ctx& pc = m.cpu[me];
  pc.state = TZBSP_CTX_FIQ_PREEMPTED;
  save_world(&pc, frame, prev_scr);
  frame->regs[0] = 3;
  frame->regs[TZBSP_FRAME_SP_EL0] = m.int_sp_el0[me];
  frame->regs[TZBSP_FRAME_SP_EL1] = m.int_sp_el1[me];
  tzbsp_el1_ctx_restore(&m.kernel.el1);
  sysreg_write(SYSREG_SPSR_EL3, m.kernel.el1.w[TZBSP_EL1_SPSR_EL3] | kSpsrAif);
  sysreg_write(SYSREG_ELR_EL3, m.smc_loop_entry);
  return m.kernel.el1.w[TZBSP_EL1_SCR_EL3] & ~kScrNs;
}

// Unexpected exception: hand the frame to the kernel's registered handler.
uint64_t unexpected(tzbsp_mon_frame* frame, uint64_t code, uint64_t prev_scr) {
  tzbsp_mon_state& m = mon();
  uint32_t me = cpu();
  if (phys_read32(tzbsp_layout::kSharedDebugWord) != 0) tzbsp_mem_capture_reset_record();
  tzbsp_exc_frame& ef = m.exc_frame[me];
  for (int i = 0; i < 31; ++i) ef.x[i] = frame->regs[i];
  ef.elr = sysreg_read(SYSREG_ELR_EL3);
  ef.spsr = sysreg_read(SYSREG_SPSR_EL3);
  ef.sp_el0 = frame->regs[TZBSP_FRAME_SP_EL0];
  ef.sp = frame->regs[TZBSP_FRAME_SP_EL1];
  ef.el3_sp = reinterpret_cast<uint64_t>(frame) + sizeof(tzbsp_mon_frame);
  ef.esr = sysreg_read(SYSREG_ESR_EL3);
  ef.reserved = 0;
  if (m.exc_handler == 0) tzbsp_loop_forever();
  tzbsp_el1_ctx_restore(&m.kernel.el1);
  frame->regs[0] = code;
  frame->regs[1] = reinterpret_cast<uint64_t>(&ef);
  frame->regs[TZBSP_FRAME_SP_EL1] = m.int_sp_el1[me];
  sysreg_write(SYSREG_SPSR_EL3, m.kernel.el1.w[TZBSP_EL1_SPSR_EL3] | kSpsrAif);
  sysreg_write(SYSREG_ELR_EL3, m.exc_handler);
  tzbsp_dcache_clean_region(&ef, sizeof(ef));
  (void)prev_scr;
  return kScrSecure;
}

// The exception return of cold and warm boot goes to the kernel's boot entry
// at EL1h with A, I and F masked, and the kernel starts from zeroed EL1
// system registers, whatever the CPU ran with before its reset.
void enter_kernel_fresh() {
  sysreg_write(SYSREG_ELR_EL3, g_tzbsp_mon_target.kernel_entry);
  sysreg_write(SYSREG_SPSR_EL3, kSpsrKernelEntry);
  tzbsp_el1_ctx zero = {};
  zero.w[TZBSP_EL1_ELR_EL3] = g_tzbsp_mon_target.kernel_entry;
  zero.w[TZBSP_EL1_SPSR_EL3] = kSpsrKernelEntry;
  zero.w[TZBSP_EL1_CPTR_EL3] = sysreg_read(SYSREG_CPTR_EL3);
  tzbsp_el1_ctx_restore(&zero);
  sysreg_write(SYSREG_SP_EL0, 0);
  sysreg_write(SYSREG_SP_EL1, 0);
  sysreg_write(SYSREG_CNTP_CTL_EL0, 0);
  sysreg_write(SYSREG_CNTP_CVAL_EL0, 0);
  sysreg_write(SYSREG_CNTP_TVAL_EL0, 0);
}

}  // namespace

extern "C" {

int tzbsp_mon_serves_id(uint64_t id) {
  if (id == 3) return 1;
  uint32_t masked = static_cast<uint32_t>(id) & 0x3fffffff;
  switch (masked) {
    case kIdPowerCollapse:
    case kIdClearDebugCtl:
    case kIdCpuFeature:
    case kIdNotSupported:
    case kIdScratchRead:
    case kIdScratchWrite:
    case kIdIrqError:
    case kIdSecondaryCall & 0x3fffffff:
      return 1;
    default:
      return is_psci_id(masked) ? 1 : 0;
  }
}

bool tzbsp_mon_ns_served(tzbsp_mon_frame* frame) {
  tzbsp_mon_state& m = mon();
  uint64_t* x = frame->regs;
  if (x[0] == 3) {
    x[0] = static_cast<uint64_t>(-1);
    return true;
  }
  uint32_t masked = static_cast<uint32_t>(x[0]) & 0x3fffffff;
  switch (masked) {
    case kIdClearDebugCtl:
      if (x[2] == 1) hwio_clear32(tzbsp_layout::kDebugCtlReg, 0x70);
      x[0] = 0;
      return true;
    case kIdCpuFeature: {
      uint64_t midr = sysreg_read(SYSREG_MIDR_EL1);
      if (x[1] != 1 || (midr & 0xfffffc3e) != 0x511f2010) {
        x[0] = static_cast<uint64_t>(-1);
        return true;
      }
      bool set = (x[2] & 1) != 0;
      auto apply = [set](tzbsp_sysreg reg, uint64_t bits) {
        if (set) {
          sysreg_set_bits(reg, bits);
        } else {
          sysreg_clear_bits(reg, bits);
        }
      };
      if (x[2] & 0x100) {
        apply(SYSREG_IMP_S3_0_C15_C15_0, (1u << 10) | (1u << 8));
      } else {
        apply(SYSREG_IMP_S3_7_C15_C0_2, 1u << 29);
        apply(SYSREG_IMP_S3_1_C15_C15_0, 1u << 30);
      }
      x[0] = 0;
      return true;
    }
    case kIdNotSupported:
    case kIdSecondaryCall & 0x3fffffff:
      x[0] = static_cast<uint64_t>(-4);
      return true;
    case kIdScratchRead: {
      uint32_t value = 0;
      tzbsp_spin_lock(&m.io_lock);
      if (x[2] == tzbsp_layout::kBootScratchReg) value = scratch_read();
      tzbsp_spin_unlock(&m.io_lock);
      x[0] = 0;
      x[1] = value;
      return true;
    }
    case kIdScratchWrite:
      tzbsp_spin_lock(&m.io_lock);
      if (x[2] == tzbsp_layout::kBootScratchReg) {
        uint32_t old = scratch_read();
        uint32_t value = static_cast<uint32_t>(x[3]);
        scratch_write((value & ~kDebugScratchBit) | (old & kDebugScratchBit));
      }
      tzbsp_spin_unlock(&m.io_lock);
      x[0] = 0;
      return true;
    default:
      return false;
  }
}

void tzbsp_mon_init_state(uint32_t boot_cpu) {
  tzbsp_mon_state& m = mon();
  m.entered[boot_cpu] = 1;
  ++m.nesting[boot_cpu];
  for (int i = 0; i < TZBSP_MAX_CPUS; ++i) {
    if (m.nesting[i] >= 2) tzbsp_loop_forever();
  }
  tzbsp_spin_init(&m.io_lock);
  tzbsp_spin_init(&m.global_lock);
  for (auto& l : m.cluster_lock) tzbsp_spin_init(&l);
  tzbsp_mon_memset(&m.kernel, 0, sizeof(m.kernel));
  tzbsp_mon_memset(&m.secondary, 0, sizeof(m.secondary));
  tzbsp_mon_memset(&m.ns, 0, sizeof(m.ns));
  tzbsp_mon_memset(m.cpu, 0, sizeof(m.cpu));
  m.ns_fp_saved = 0;
  m.kernel.lock = reinterpret_cast<uint64_t>(&m.kernel_entry_lock);
  tzbsp_spin_init(&m.kernel_entry_lock);
  for (int c = 0; c < TZBSP_MAX_CLUSTERS; ++c) m.cluster_count[c] = 2;
  --m.cluster_count[(boot_cpu >> 1) & 1];
}

uint64_t tzbsp_mon_copy_boot_info(uint64_t boot_info_pa) {
  tzbsp_mon_state& m = mon();
  if (boot_info_pa == 0) return 0;
  tzbsp_memcpy(m.boot_info, reinterpret_cast<const void*>(boot_info_pa), TZBSP_BOOT_INFO_SIZE);
  uint32_t version;
  tzbsp_memcpy(&version, m.boot_info + 8, 4);
  if (version >= 2) {
    tzbsp_memcpy(m.boot_warm_words, m.boot_info + 0x540, 16);
  }
  return reinterpret_cast<uint64_t>(m.boot_info);
}

uint64_t tzbsp_mon_cold_boot(uint64_t x0, uint64_t x1) {
  (void)x1;
  uint64_t boot_info = tzbsp_mon_copy_boot_info(x0);
  phys_write32(tzbsp_layout::kSharedDebugWord, 0);
  tzbsp_mon_state& m = mon();
  m.cluster_flag[0] = m.cluster_flag[1] = 1;
  m.system_flag = 1;
  tzbsp_core_setup(true);
  build_el3_tables();
  tzbsp_mon_init_state(tzbsp_cur_cpu_num());
  sysreg_set_bits(SYSREG_HCR_EL2, kHcrRw);
  enter_kernel_fresh();
  return boot_info;
}

uint64_t tzbsp_mon_warm_boot(uint64_t stack) {
  if (tzbsp_mem_capture_requested()) {
    tzbsp_mem_capture(stack);
    return 1;
  }
  tzbsp_mon_state& m = mon();
  uint32_t me = cpu();
  uint32_t cl = tzbsp_cur_cluster_num();
  tzbsp_core_setup(false);
  if (el3_tables_live()) {
    tzbsp_mmu_enable_el3(reinterpret_cast<uint64_t>(g_el3_l1), TZBSP_MON_MAIR, TZBSP_MON_TCR);
  }
  ++m.warm_entries[me];
  m.entered[me] = 1;
  tzbsp_spin_lock(&m.cluster_lock[cl]);
  if (m.cluster_count[cl] > 0) --m.cluster_count[cl];
  ++m.nesting[me];
  for (int i = 0; i < TZBSP_MAX_CPUS; ++i) {
    if (m.nesting[i] >= 2) tzbsp_loop_forever();
  }
  tzbsp_spin_unlock(&m.cluster_lock[cl]);
  enter_kernel_fresh();
  return 0;
}

void tzbsp_mon_store_warm_values(uint32_t first, uint32_t second) {
  mon().warm_values[0] = first;
  mon().warm_values[1] = second;
}

uint64_t tzbsp_mon_exception(tzbsp_mon_frame* frame, uint64_t code, uint64_t prev_scr) {
  switch (code) {
    case TZBSP_VEC_A64_SYNC:
    case TZBSP_VEC_A32_SYNC: {
      uint64_t ec = (sysreg_read(SYSREG_ESR_EL3) >> 26) & 0x3f;
      if (ec == kEcFp) return fp_trap(prev_scr);
      if (ec == kEcSmc64 || ec == kEcSmc32) {
        if (prev_scr & kScrNs) return ns_smc(frame, prev_scr);
        return secure_smc(frame, prev_scr);
      }
      return unexpected(frame, TZBSP_VEC_A64_SYNC, prev_scr);
    }
    case TZBSP_VEC_A64_FIQ:
    case TZBSP_VEC_A32_FIQ:
      return ns_fiq(frame, prev_scr);
    default:
      return unexpected(frame, code, prev_scr);
  }
}

void tzbsp_el1_ctx_save(tzbsp_el1_ctx* ctx) {
  static constexpr tzbsp_sysreg kRegs[TZBSP_EL1_CTX_WORDS] = {
      SYSREG_SPSR_EL1,   SYSREG_ELR_EL1,        SYSREG_DACR32_EL2, SYSREG_CNTKCTL_EL1,
      SYSREG_VBAR_EL1,   SYSREG_TTBR1_EL1,      SYSREG_TTBR0_EL1,  SYSREG_TCR_EL1,
      SYSREG_TPIDR_EL0,  SYSREG_TPIDRRO_EL0,    SYSREG_TPIDR_EL1,  SYSREG_SCTLR_EL1,
      SYSREG_PAR_EL1,    SYSREG_MAIR_EL1,       SYSREG_ESR_EL1,    SYSREG_FAR_EL1,
      SYSREG_CSSELR_EL1, SYSREG_CONTEXTIDR_EL1, SYSREG_AMAIR_EL1,  SYSREG_AFSR1_EL1,
      SYSREG_AFSR0_EL1,  SYSREG_ACTLR_EL1,      SYSREG_CPACR_EL1,  SYSREG_ELR_EL3,
      SYSREG_SCR_EL3,    SYSREG_SPSR_EL3,       SYSREG_CPTR_EL3,   SYSREG_SPSR_EL2};
  for (int i = 0; i < TZBSP_EL1_CTX_WORDS; ++i) ctx->w[i] = sysreg_read(kRegs[i]);
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_ISB, 0);
}

void tzbsp_el1_ctx_restore(const tzbsp_el1_ctx* ctx) {
  static constexpr tzbsp_sysreg kRegs[TZBSP_EL1_SPSR_EL2] = {
      SYSREG_SPSR_EL1,   SYSREG_ELR_EL1,        SYSREG_DACR32_EL2, SYSREG_CNTKCTL_EL1,
      SYSREG_VBAR_EL1,   SYSREG_TTBR1_EL1,      SYSREG_TTBR0_EL1,  SYSREG_TCR_EL1,
      SYSREG_TPIDR_EL0,  SYSREG_TPIDRRO_EL0,    SYSREG_TPIDR_EL1,  SYSREG_SCTLR_EL1,
      SYSREG_PAR_EL1,    SYSREG_MAIR_EL1,       SYSREG_ESR_EL1,    SYSREG_FAR_EL1,
      SYSREG_CSSELR_EL1, SYSREG_CONTEXTIDR_EL1, SYSREG_AMAIR_EL1,  SYSREG_AFSR1_EL1,
      SYSREG_AFSR0_EL1,  SYSREG_ACTLR_EL1,      SYSREG_CPACR_EL1,  SYSREG_ELR_EL3,
      SYSREG_SCR_EL3,    SYSREG_SPSR_EL3,       SYSREG_CPTR_EL3};
  for (int i = 0; i < TZBSP_EL1_SPSR_EL2; ++i) {
    if (i == TZBSP_EL1_SCR_EL3) continue;
    sysreg_write(kRegs[i], ctx->w[i]);
  }
  sysreg_op(SYSOP_DSB_SY, 0);
  sysreg_op(SYSOP_ISB, 0);
}

}  // extern "C"
