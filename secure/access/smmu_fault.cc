#include <string.h>

#include "secure/access/mem_protect_smc.h"
#include "secure/access/smmu.h"
#include "secure/access/xpu_report.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/log.h"
#include "secure/kernel/platform.h"

uint32_t g_tzbsp_smmu_dump_once = 1;
uint32_t g_tzbsp_smmu_cb_isr_count;

namespace {

struct cb_irq {
  uint8_t n;
  struct {
    uint8_t cb;
    uint16_t irq;
  } e[5];
};

const cb_irq kCbIrqs[TZBSP_SMMU_INSTANCES] = {
    {1, {{5, 392}}},
    {3, {{7, 463}, {5, 401}, {4, 400}}},
    {4, {{5, 410}, {4, 409}, {3, 408}, {2, 407}}},
    {2, {{3, 267}, {2, 291}}},
    {4, {{15, 342}, {14, 257}, {13, 256}, {12, 169}}},
    {1, {{3, 300}}},
    {1, {{3, 104}}},
    {2, {{3, 355}, {2, 354}}},
    {2, {{3, 383}, {2, 382}}},
    {4, {{10, 322}, {9, 321}, {8, 320}, {7, 374}}},
    {2, {{3, 378}, {2, 377}}},
    {2, {{3, 364}, {2, 363}}},
};
const cb_irq kAnoc1V300 = {4, {{7, 463}, {5, 401}, {4, 400}, {3, 399}}};
const cb_irq kAnoc1Later = {5, {{7, 463}, {6, 402}, {5, 401}, {4, 400}, {3, 399}}};

uint32_t g_cb_contexts[TZBSP_SMMU_MAX_CB_ISRS];
const uint32_t kKinds[4] = {0, 1, 2, 3};

// TLB dump partition counts and the end indexes of three passes' last
// partitions.
const uint32_t kTlbDevice[TZBSP_SMMU_INSTANCES][4] = {
    {3, 0x60, 0x50, 0x40}, {4, 0x50, 0x20, 0},     {7, 0xa0, 0x60, 0x20},  {2, 0x40, 0x10, 0},
    {4, 0xe0, 0xa0, 0x40}, {6, 0xa0, 0x80, 0x40},  {8, 0x30, 0x30, 0x30},  {2, 0x70, 0x70, 0x30},
    {3, 0xc0, 0x70, 0x50}, {8, 0x110, 0x80, 0x60}, {16, 0x50, 0x50, 0x40}, {2, 0x120, 0xa0, 0x30},
};

uint32_t g_bimc_capture[31];

const cb_irq* irq_list(uint32_t instance) {
  uint32_t v = hwio_read32(TZBSP_SMMU_CHIP_VERSION);
  if (instance == 1) {
    if (v == 0x30000300) return &kAnoc1V300;
    if (v >> 28 == 3 && (((v >> 16) & 0xfff) & 0xffb) == 0 && v > 0x30000201) return &kAnoc1Later;
  }
  return &kCbIrqs[instance];
}

void log5(const char* f, uint64_t a) { tzbsp_log(TZBSP_LOG_APP, f, a); }
void log_hi_lo(const char* f, uint64_t v) { tzbsp_log(TZBSP_LOG_APP, f, v >> 32, v & 0xffffffff); }

void clear_bank_fault(uint64_t base, uint32_t cb) {
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_FSRRESTORE, 0);
  tzbsp_smmu_gr1_write_n(base, SMMU_CBFRSYNRA, cb, 0);
  tzbsp_smmu_cb_write64(base, cb, SMMU_CB_FAR, 0);
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_FSYNR0, 0);
  tzbsp_smmu_cb_write(base, cb, SMMU_CB_FSYNR1, 0);
}

void copy_range(uint8_t* out, uint64_t from, uint32_t offset, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; i += 4) {
    uint32_t v = hwio_read32(from + offset + i);
    memcpy(out + offset + i, &v, 4);
  }
}

struct range {
  uint32_t offset, bytes;
};
const range kGlobalRanges[] = {{0x000, 12}, {0x010, 4},  {0x040, 12}, {0x050, 12},
                               {0x074, 4},  {0x080, 32}, {0x180, 12}, {0x400, 4},
                               {0x408, 4},  {0x410, 4},  {0x440, 12}, {0x450, 12},
                               {0x474, 4},  {0x480, 32}, {0x580, 12}, {0xfd0, 48}};
const range kImplRanges[] = {{0x000, 16}, {0x058, 32}, {0x170, 8},  {0x270, 8},  {0x370, 8},
                             {0x470, 8},  {0x570, 8},  {0x670, 8},  {0x770, 8},  {0x780, 24},
                             {0x7a0, 32}, {0x7c4, 16}, {0x7dc, 16}, {0x7f0, 4},  {0x7f8, 4},
                             {0x7f8, 4},  {0x800, 8},  {0x900, 4},  {0xa00, 12}, {0xb00, 12},
                             {0xb10, 40}, {0xb40, 4}};
const range kStage1Ranges[] = {{0x000, 8},  {0x010, 4}, {0x020, 32}, {0x050, 12},
                               {0x060, 24}, {0x7f4, 4}, {0xd00, 4}};
const range kStage2Ranges[] = {{0x000, 8},  {0x020, 8}, {0x030, 4}, {0x058, 4},
                               {0x060, 24}, {0x7f4, 4}, {0xd00, 4}};

uint32_t bimc_address(uint32_t i) {
  static const uint32_t kFirst[7] = {0x0043010c, 0x00430120, 0x00430124, 0x0043c10c,
                                     0x0043c120, 0x0043c124, 0x00460100};
  static const uint32_t kPort[12] = {0x40, 0x44, 0x48, 0x50, 0x54, 0x58,
                                     0xc0, 0xc4, 0xc8, 0xd0, 0xd4, 0xd8};
  if (i < 7) return kFirst[i];
  i -= 7;
  return (i < 12 ? 0x00432000 : 0x0043e000) + kPort[i % 12];
}

void translate(uint64_t base, uint32_t s1, uint32_t s2, uint64_t request) {
  tzbsp_smmu_write64(base, SMMU_PAR, 0);
  const uint32_t banks[2] = {s1, s2};
  for (uint32_t cb : banks) {
    clear_bank_fault(base, cb);
    uint32_t sctlr = tzbsp_smmu_cb_read(base, cb, SMMU_CB_SCTLR);
    tzbsp_smmu_cb_write(base, cb, SMMU_CB_SCTLR, (sctlr | 1u << 8) & ~(1u << 7));
  }
  tzbsp_smmu_write64(base, SMMU_ATS1PR, request);
  while (tzbsp_smmu_read(base, SMMU_ATSR) & 1) {
  }
  tzbsp_log(TZBSP_LOG_APP, " PAR=0x%16x", tzbsp_smmu_read64(base, SMMU_PAR));
  log5(" FSR=0x%08x", tzbsp_smmu_cb_read(base, s2, SMMU_CB_FSR));
  log_hi_lo(" FAR=0x%08x%08x", tzbsp_smmu_cb_read64(base, s2, SMMU_CB_FAR));
  log_hi_lo(" IPAFAR=0x%08x%08x", tzbsp_smmu_cb_read64(base, s2, SMMU_CB_IPAFAR));
  log5(" FSYNR0=0x%08x", tzbsp_smmu_cb_read(base, s2, SMMU_CB_FSYNR0));
  log5(" FSYNR1=0x%08x", tzbsp_smmu_cb_read(base, s2, SMMU_CB_FSYNR1));
  tzbsp_log(TZBSP_LOG_APP, " CBFRSYNRA%d=0x%08x", uint64_t{s2},
            uint64_t{tzbsp_smmu_gr1_read_n(base, SMMU_CBFRSYNRA, s2)});
}

// The once-per-boot capture of the faulting SMMU's state. A bank fault
// leaves the SMMU halted.
void debug_dump(uint32_t instance, uint64_t base, uint32_t cb, uint32_t fsynr0, bool bank_fault,
                bool external) {
  if (!g_tzbsp_smmu_dump_enabled || g_tzbsp_smmu_dump_once == 0 || g_tzbsp_smmu_dump_base == 0)
    return;
  g_tzbsp_smmu_dump_once = 0;
  uint32_t s1 = (fsynr0 >> 16) & 0xff;
  uint32_t s2 = cb;
  bool nested = (fsynr0 & (1u << 2)) != 0;
  if (bank_fault) {
    tzbsp_smmu_cb_write(base, s2, SMMU_CB_SCTLR,
                        tzbsp_smmu_cb_read(base, s2, SMMU_CB_SCTLR) & ~(1u << 8));
    if (nested) {
      tzbsp_smmu_cb_write(base, s1, SMMU_CB_SCTLR,
                          tzbsp_smmu_cb_read(base, s1, SMMU_CB_SCTLR) & ~(1u << 8));
    }
    tzbsp_smmu_write(base, SMMU_HALT, tzbsp_smmu_read(base, SMMU_HALT) | (1u << 2));
    tzbsp_smmu_cb_write(base, s2, SMMU_CB_RESUME, 1);
    if (nested) tzbsp_smmu_cb_write(base, s1, SMMU_CB_RESUME, 1);
    while ((tzbsp_smmu_read(base, SMMU_HALT) & (1u << 3)) == 0) {
    }
  }
  uint64_t s1_addr = tzbsp_smmu_cb_addr(base, s1);
  uint64_t s2_addr = tzbsp_smmu_cb_addr(base, s2);
  tzbsp_log(TZBSP_LOG_APP, "***** ENHANCED SMMU DEBUG *****");
  tzbsp_log(TZBSP_LOG_APP, "faultingSmmuBase = 0x%16x", base);
  tzbsp_log(TZBSP_LOG_APP, "fsynr0 = 0x%08x -- faultingStage1CB = 0x%16x", uint64_t{fsynr0},
            s1_addr);
  tzbsp_log(TZBSP_LOG_APP, "faultingStage2CB = 0x%16x", s2_addr);
  uint8_t* buf = reinterpret_cast<uint8_t*>(g_tzbsp_smmu_dump_base);
  memset(buf, 0, 0x4000);
  if (external) {
    tzbsp_log(TZBSP_LOG_APP, "External Fault, Captured BIMC registers");
    for (uint32_t i = 0; i < 31; ++i) g_bimc_capture[i] = hwio_read32(bimc_address(i));
  }
  for (const range& r : kGlobalRanges) copy_range(buf, base, r.offset, r.bytes);
  uint32_t groups = tzbsp_smmu_read(base, SMMU_IDR0) & 0xff;
  copy_range(buf, base, SMMU_SMR, 4 * groups);
  copy_range(buf, base, SMMU_S2CR, 4 * groups);
  for (const range& r : kImplRanges) copy_range(buf + 0x1000, base + 0x6000, r.offset, r.bytes);
  if (bank_fault) {
    if (nested) {
      for (const range& r : kStage1Ranges) copy_range(buf + 0x2000, s1_addr, r.offset, r.bytes);
    }
    for (const range& r : kStage2Ranges) copy_range(buf + 0x3000, s2_addr, r.offset, r.bytes);
  }
  smmu_tlb_dump_log(buf + 0x5000, base, instance);
  if (!bank_fault || !nested) return;
  uint64_t far = tzbsp_smmu_cb_read64(base, s2, SMMU_CB_FAR);
  uint64_t page = far & ~0xfffull;
  log_hi_lo("ATS 1) FAR=0x%08x%08x", far);
  translate(base, s1, s2, page | s1);
  uint64_t far_after = tzbsp_smmu_cb_read64(base, s2, SMMU_CB_FAR);
  tzbsp_smmu_tlb_inv_all_secure(base);
  tzbsp_smmu_tlb_inv_all_nsnh(base);
  tzbsp_log(TZBSP_LOG_APP, "FAULTING SMMU TLBs INVALIDATED");
  log_hi_lo("ATS 2) FAR=0x%08x%08x", far_after);
  translate(base, s1, s2, page);
}

// Room for TLB records behind the register snapshot in the 1 MiB buffer.
constexpr uint32_t kTlbDumpRoom = 0x100000 - 0x5000;

uint32_t dump_range(uint8_t* out, uint32_t room, uint64_t base, uint32_t start, uint32_t end,
                    uint32_t part, uint32_t ways, uint32_t type, uint32_t secure) {
  uint32_t written = 0;
  for (uint32_t x = start; x < end; ++x) {
    for (uint32_t w = 0; w <= ways; ++w) {
      if (room - written < 32) return written;  // the buffer ends here
      tzbsp_smmu_write(base, SMMU_TLB_DUMP_CMD,
                       x | w << 10 | part << 15 | type << 21 | secure << 25);
      uint32_t status;
      do {
        status = tzbsp_smmu_read(base, SMMU_TLB_DUMP_STATUS);
        (void)tzbsp_smmu_read(base, SMMU_TLB_DUMP_STATUS);
      } while (status & 1);
      uint8_t rec[32] = {};
      memcpy(rec, &x, 4);
      rec[4] = static_cast<uint8_t>(secure);
      rec[5] = static_cast<uint8_t>(type);
      rec[6] = static_cast<uint8_t>(part);
      rec[7] = static_cast<uint8_t>(w);
      for (uint32_t d = 0; d < 6; ++d) {
        uint32_t v = tzbsp_smmu_read(base, SMMU_TLB_DUMP_DATA + 4 * d);
        (void)tzbsp_smmu_read(base, SMMU_TLB_DUMP_DATA + 4 * d);
        memcpy(rec + 8 + 4 * d, &v, 4);
      }
      memcpy(out + written, rec, 32);
      written += 32;
    }
  }
  return written;
}

}  // namespace

extern "C" {

void tzbsp_smmu_fault_reset(void) {
  g_tzbsp_smmu_dump_once = 1;
  g_tzbsp_smmu_cb_isr_count = 0;
}

int tzbsp_smmu_register_glb_isrs(void) {
  void* k[4];
  for (uint32_t i = 0; i < 4; ++i) k[i] = const_cast<uint32_t*>(&kKinds[i]);
  return tzbsp_register_isr(0x106, "Glb Cfg Sec", tzbsp_smmu_glb_isr, k[3], 0, true) |
         tzbsp_register_isr(0x108, "Glb Clnt Sec", tzbsp_smmu_glb_isr, k[1], 0, true) |
         tzbsp_register_isr(0x105, "Glb Cfg NS", tzbsp_smmu_glb_isr, k[2], 0, true) |
         tzbsp_register_isr(0x107, "Glb Clnt NS", tzbsp_smmu_glb_isr, k[0], 0, true);
}

int tzbsp_smmu_register_cb_isrs(uint32_t instance) {
  const smmu_instance* s = tzbsp_smmu_get_instance(instance);
  if (s == nullptr) return -1;
  const cb_irq* list = irq_list(instance);
  for (uint32_t i = 0; i < TZBSP_SMMU_CB_RECORDS; ++i) {
    const smmu_cb_record& r = s->cbs[i];
    if (i >= s->cb_count || !r.secure || (r.vmid != 1 && r.type != 0)) continue;
    if (g_tzbsp_smmu_cb_isr_count >= TZBSP_SMMU_MAX_CB_ISRS) return -1;
    uint32_t* ctx = &g_cb_contexts[g_tzbsp_smmu_cb_isr_count];
    *ctx = instance << 16 | r.cb;
    uint32_t j = 0;
    while (j < list->n && list->e[j].cb != r.cb) ++j;
    if (j >= list->n) return -1;
    int rc = tzbsp_register_isr(list->e[j].irq, "CB ISR", tzbsp_smmu_cb_isr, ctx, 0, true);
    if (rc != 0) return rc;
    ++g_tzbsp_smmu_cb_isr_count;
  }
  return 0;
}

void* tzbsp_smmu_glb_isr(void* context) {
  static const char* const kLines[4] = {
      "SMMU GLOBAL CLIENT NON-SEC FAULT: bit mask=0x%08x",
      "SMMU GLOBAL CLIENT SEC FAULT: bit mask=0x%08x",
      "SMMU GLOBAL CFG NON-SEC FAULT: bit mask=0x%08x",
      "SMMU GLOBAL CFG SEC FAULT: bit mask=0x%08x",
  };
  if (tzbsp_ac_log_lock() != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "SMMU Glb ISR: Cannot acquire mutex lock");
    return context;
  }
  uint32_t k = context == nullptr ? 4 : *static_cast<const uint32_t*>(context);
  if (k > 3) {
    tzbsp_log(TZBSP_LOG_ERROR, "SMMU GLOBAL FAULT: Invalid!");
  } else {
    uint32_t mask = hwio_read32(TZBSP_SMMU_SUMMARY[k]) & TZBSP_SMMU_SUMMARY_MASK;
    tzbsp_log(TZBSP_LOG_ERROR, kLines[k], uint64_t{mask});
    if (mask != 0) tzbsp_smmu_glb_fault(mask, k == 1 || k == 3, false);
  }
  if (tzbsp_ac_log_unlock() != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "SMMU Glb ISR: Cannot release mutex lock");
  }
  return context;
}

int tzbsp_smmu_glb_fault(uint32_t mask, bool secure, bool no_stop) {
  for (uint32_t bit = 1; bit <= 12; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    uint32_t i = tzbsp_smmu_summary_instance(bit);
    const smmu_instance* s = tzbsp_smmu_get_instance(i);
    uint64_t base = s->base;
    if (tzbsp_smmu_clk_enable(i) != 0) return 1;
    uint32_t fsr_reg = secure ? SMMU_SGFSR : SMMU_NSGFSR;
    uint32_t far_reg = secure ? SMMU_SGFAR : SMMU_NSGFAR;
    uint32_t syn_reg = secure ? SMMU_SGFSYNR0 : SMMU_NSGFSYNR0;
    uint32_t fsr = tzbsp_smmu_read(base, fsr_reg);
    if (fsr != 0) {
      uint64_t far = tzbsp_smmu_read64(base, far_reg);
      uint32_t syn[3];
      for (uint32_t j = 0; j < 3; ++j) syn[j] = tzbsp_smmu_read(base, syn_reg + 4 * j);
      tzbsp_log(
          TZBSP_LOG_APP,
          secure ? "SMMU:>> %s Sec Global Fault:" : "SMMU:>> %s NonSec Global Fault:", s->name);
      log5(secure ? " sGFSR=0x%08x" : " NSGFSR=0x%08x", fsr);
      log_hi_lo(secure ? " sGFAR=0x%08x%08x" : " NSGFAR=0x%08x%08x", far);
      log5(secure ? " sGFSYNR0=0x%08x" : " NSGFSYNR0=0x%08x", syn[0]);
      log5(secure ? " sGFSYNR1=0x%08x" : " NSGFSYNR1=0x%08x", syn[1]);
      log5(secure ? " sGFSYNR2=0x%08x" : " NSGFSYNR2=0x%08x", syn[2]);
      if (secure) {
        log5(" SCR0=0x%08x", tzbsp_smmu_read(base, SMMU_SCR0));
        log5(" SCR1=0x%08x", tzbsp_smmu_read(base, SMMU_SCR1));
      } else {
        log5(" NSCR0=0x%08x", tzbsp_smmu_read(base, SMMU_NSCR0));
      }
      bool external = (fsr & (1u << 6)) != 0;
      debug_dump(i, base, 0, 0, false, external);
      if (!external && !no_stop && tzbsp_mem_protect_mode() == 0) {
        if (tzbsp_ac_log_unlock() != 0) {
          tzbsp_log(TZBSP_LOG_ERROR, secure ? "SMMU GLB FAULT SEC: Cannot release mutex lock"
                                            : "SMMU GLB FAULT NSEC: Cannot release mutex lock");
        }
        tzbsp_err_fatal(TZBSP_ERR_SMMU_FAULT);
      }
      // Not fatal: clear the fault record.
      tzbsp_smmu_write(base, secure ? SMMU_SGFSRRESTORE : SMMU_NSGFSRRESTORE, 0);
      tzbsp_smmu_write(base, fsr_reg, 0);
      tzbsp_smmu_write64(base, far_reg, 0);
      for (uint32_t j = 0; j < 3; ++j) tzbsp_smmu_write(base, syn_reg + 4 * j, 0);
    }
    if (tzbsp_smmu_clk_disable(i) != 0) return 1;
  }
  return 0;
}

void* tzbsp_smmu_cb_isr(void* context) {
  if (tzbsp_ac_log_lock() != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "SMMU CB ISR: Cannot acquire mutex lock");
    return context;
  }
  uint32_t word = *static_cast<const uint32_t*>(context);
  uint32_t instance = word >> 16;
  if (instance < TZBSP_SMMU_INSTANCES && tzbsp_smmu_clk_enable(instance) == 0) {
    tzbsp_smmu_cb_fault(instance, word & 0xffff, false);
    tzbsp_smmu_clk_disable(instance);
  }
  if (tzbsp_ac_log_unlock() != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "SMMU CB ISR: Cannot release mutex lock");
  }
  return context;
}

void tzbsp_smmu_cb_fault(uint32_t instance, uint32_t cb, bool no_stop) {
  const smmu_instance* s = tzbsp_smmu_get_instance(instance);
  if (s == nullptr) return;
  uint64_t base = s->base;
  uint32_t sctlr = tzbsp_smmu_cb_read(base, cb, SMMU_CB_SCTLR);
  if ((sctlr & 1) == 0) return;
  uint32_t fsr = tzbsp_smmu_cb_read(base, cb, SMMU_CB_FSR);
  if (fsr == 0x400) return;
  const smmu_cb_record* rec = nullptr;
  for (uint32_t i = 0; i < s->cb_count && i < TZBSP_SMMU_CB_RECORDS; ++i) {
    if (s->cbs[i].cb == cb) rec = &s->cbs[i];
  }
  bool vmid1 = rec != nullptr && rec->vmid == 1;
  bool type0 = rec != nullptr && rec->type == 0;
  if (vmid1 || type0) {
    tzbsp_smmu_cb_tlb_sync(base, cb);
    tzbsp_smmu_cb_write(base, cb, SMMU_CB_RESUME, 1);
  }
  uint32_t type = (tzbsp_smmu_gr1_read_n(base, SMMU_CBAR, cb) >> 16) & 3;
  if (rec != nullptr) type = rec->type;
  uint32_t fsynr0 = tzbsp_smmu_cb_read(base, cb, SMMU_CB_FSYNR0);
  tzbsp_log(TZBSP_LOG_APP, "SMMU:>> %s CB%d Fault:", s->name, uint64_t{cb});
  log5(" FSR=0x%08x", fsr);
  log_hi_lo(" FAR=0x%08x%08x", tzbsp_smmu_cb_read64(base, cb, SMMU_CB_FAR));
  log_hi_lo(" IPAFAR=0x%08x%08x", tzbsp_smmu_cb_read64(base, cb, SMMU_CB_IPAFAR));
  log5(" FSYNR0=0x%08x", fsynr0);
  log5(" FSYNR1=0x%08x", tzbsp_smmu_cb_read(base, cb, SMMU_CB_FSYNR1));
  tzbsp_log(TZBSP_LOG_APP, " CBFRSYNRA%d=0x%08x", uint64_t{cb},
            uint64_t{tzbsp_smmu_gr1_read_n(base, SMMU_CBFRSYNRA, cb)});
  log5(" CR0=0x%08x", tzbsp_smmu_read(base, SMMU_SCR0));
  log5(" NSCR0=0x%08x", tzbsp_smmu_read(base, SMMU_NSCR0));
  tzbsp_log(TZBSP_LOG_APP, " CBAR%d=0x%08x", uint64_t{cb},
            uint64_t{tzbsp_smmu_gr1_read_n(base, SMMU_CBAR, cb)});
  tzbsp_log(TZBSP_LOG_APP, " CBA2R%d=0x%08x", uint64_t{cb},
            uint64_t{tzbsp_smmu_gr1_read_n(base, SMMU_CBA2R, cb)});
  log5(" SCTLR=0x%08x", sctlr);
  log5(" TCR=0x%08x", tzbsp_smmu_cb_read(base, cb, SMMU_CB_TCR));
  log_hi_lo(" TTBR0=0x%08x%08x", tzbsp_smmu_cb_read64(base, cb, SMMU_CB_TTBR0));
  if (type != 0) {
    log_hi_lo(" TTBR1=0x%08x%08x", tzbsp_smmu_cb_read64(base, cb, SMMU_CB_TTBR1));
    log5(" TCR2=0x%08x", tzbsp_smmu_cb_read(base, cb, SMMU_CB_TCR2));
  }
  debug_dump(instance, base, cb, fsynr0, true, (fsr & (1u << 4)) != 0);
  if (!no_stop && ((fsr != 0 && vmid1) || (fsr != 0x400 && type0)) &&
      tzbsp_mem_protect_mode() == 0) {
    if (tzbsp_ac_log_unlock() != 0) {
      tzbsp_log(TZBSP_LOG_ERROR, "SMMU CB FAULT: Cannot release mutex lock");
    }
    tzbsp_err_fatal(TZBSP_ERR_SMMU_FAULT);
  }
  clear_bank_fault(base, cb);
}

int tzbsp_smmu_dump_all_faults(void) {
  static const char* const kLines[4] = {
      "SMMU GLOBAL CLIENT NON-SEC FAULT: bit mask=0x%08x",
      "SMMU GLOBAL CLIENT SEC FAULT: bit mask=0x%08x",
      "SMMU GLOBAL CFG NON-SEC FAULT: bit mask=0x%08x",
      "SMMU GLOBAL CFG SEC FAULT: bit mask=0x%08x",
  };
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t mask = hwio_read32(TZBSP_SMMU_SUMMARY[k]) & TZBSP_SMMU_SUMMARY_MASK;
    if (mask == 0) continue;
    tzbsp_log(TZBSP_LOG_ERROR, kLines[k], uint64_t{mask});
    if (tzbsp_smmu_glb_fault(mask, k == 1 || k == 3, true) != 0) return 1;
  }
  for (uint32_t i = 0; i < TZBSP_SMMU_INSTANCES; ++i) {
    if (tzbsp_smmu_clk_enable(i) != 0) return 1;
    uint64_t base = tzbsp_smmu_get_instance(i)->base;
    uint32_t banks = tzbsp_smmu_read(base, SMMU_IDR1) & 0xff;
    for (uint32_t cb = 0; cb < banks; ++cb) tzbsp_smmu_cb_fault(i, cb, true);
    if (tzbsp_smmu_clk_disable(i) != 0) return 1;
  }
  return 0;
}

uint32_t smmu_tlb_dump_log(uint8_t* buffer, uint64_t base, uint32_t instance) {
  tzbsp_log(TZBSP_LOG_APP,
            ">> smmu_tlb_dump_log : Starting with dump base_addr = 0x%X -- Device = 0x%X",
            reinterpret_cast<uint64_t>(buffer), uint64_t{instance});
  const uint32_t* dev = kTlbDevice[instance < TZBSP_SMMU_INSTANCES ? instance : 0];
  struct pass {
    uint32_t list, parts;
    int32_t end_reg;   // register of the last end, or -(1 + index of the device end)
    int32_t ways_reg;  // register of the way count, or -(1 + the constant)
    uint32_t type, secure;
  };
  const uint32_t n = dev[0];
  const pass kPasses[9] = {
      {0x6270, n, 0x6170, 0x67d0, 7, 0}, {0x6170, n, 0x6070, -1, 6, 0},
      {0x6070, n, -1, -1, 6, 0},         {0x6470, n, 0x6570, -2, 2, 0},
      {0x6570, n, 0x6670, 0x67dc, 3, 0}, {0x6670, n, -2, 0x67e0, 4, 0},
      {0x6780, 2, 0x6788, 0x67e8, 2, 1}, {0x6788, 2, 0x6790, 0x67ec, 3, 1},
      {0x6790, 2, -3, 0x67f0, 4, 1},
  };
  uint32_t written = 0;
  for (const pass& p : kPasses) {
    uint32_t ways = p.ways_reg >= 0 ? tzbsp_smmu_read(base, p.ways_reg) & 0xff
                                    : static_cast<uint32_t>(-p.ways_reg - 1);
    for (uint32_t i = 0; i < p.parts; ++i) {
      uint32_t start = tzbsp_smmu_read(base, p.list + 4 * i);
      uint32_t end;
      if (i + 1 < p.parts) {
        end = tzbsp_smmu_read(base, p.list + 4 * (i + 1));
      } else {
        end = p.end_reg >= 0 ? tzbsp_smmu_read(base, p.end_reg) : dev[-p.end_reg];
      }
      if (start == end) break;
      written += dump_range(buffer + written, kTlbDumpRoom - written, base, start, end, i, ways,
                            p.type, p.secure);
    }
  }
  tzbsp_log(TZBSP_LOG_APP, "<< smmu_tlb_dump_log : Returning : Wrote %d bytes!", uint64_t{written});
  return written;
}

}  // extern "C"
