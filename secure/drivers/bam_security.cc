// The BAM driver's security set-up: the target configuration, the BAMs'
// security records, the start-up and restore set-up of the BAMs and their
// pipe locks, and the assignment of a pipe to an execution environment
// (bam.h).
#include <string.h>

#include "secure/access/smmu.h"
#include "secure/access/xpu.h"
#include "secure/drivers/bam.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint32_t kMaxEntries = 254;
constexpr uint32_t kNoStreamUnit = 0x3a;
constexpr uint32_t kNoAccessUnit = 0x88;
constexpr uint32_t kNoSmmu = 0x7fffffff;
constexpr uint32_t kRecordSmmuStreams = 0x10;
constexpr uint32_t kSecureVmid = 2;

// Security record of a BAM: flags (bit 1 pipes locked at start-up, bit 4
// stream ids assigned through the SMMU), base, first resource group of its
// pipes, stream-mapping unit, access-control unit, SMMU instance.
struct SecurityRecord {
  uint32_t flags;
  uint64_t base;
  uint32_t first_rg;
  uint32_t stream_unit;
  uint32_t access_unit;
  uint32_t smmu;
};
constexpr SecurityRecord kRecords[] = {
    {0x2, 0x644000, 0x0d, 2, 6, kNoSmmu},       {0x12, 0x7544000, 0x13, 0x18, 0x2d, 0x18},
    {0x12, 0x7584000, 0x13, 0x19, 0x2e, 0x18},  {0x18, 0x1e84000, 0x0d, 0x39, 0x73, 0x19},
    {0x8, 0x684000, 0x12, 0x28, 0x48, kNoSmmu},
};

// The environment tables of the serial-engine BAMs for entries that carry
// none: VMIDs 3, 5, 4, 2 on BLSP1 and BLSP2 and 3, 5, 2, 11 on the sensor
// block's, every pipe with environment 0 and in group 0.
constexpr bam_ee_table kBlspTable = {
    {{0x7fffffff, 3, {}}, {0, 5, {}}, {0, 4, {}}, {0, 2, {}}}, {0x7fffffff, 0, 0, 0}, {}, 0};
constexpr bam_ee_table kSscTable = {
    {{0x7fffffff, 3, {}}, {0, 5, {}}, {0, 2, {}}, {0, 11, {}}}, {0x7fffffff, 0, 0, 0}, {}, 0};

struct Target {
  bam_tgt_config entry;
  bam_ee_table table;
  bool has_table;
};

bool g_started;
Target g_targets[kMaxEntries];
uint32_t g_target_count;

const SecurityRecord* record_of(uint64_t base) {
  for (const SecurityRecord& r : kRecords) {
    if (r.base == base) return &r;
  }
  return nullptr;
}

Target* target_of(uint64_t base) {
  for (uint32_t i = 0; i < g_target_count; ++i) {
    if (g_targets[i].entry.base == base) return &g_targets[i];
  }
  return nullptr;
}

// Reads "bam_tgt_config": entries up to the one of base 0; 255 or more
// entries count as none.
void read_target_config() {
  g_target_count = 0;
  tzbsp_devcfg_handle h;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_handle("/core/hwengines/bam", &h) != 0 ||
      tzbsp_devcfg_get_prop(&h, "bam_tgt_config", 0, &p) != 0) {
    return;
  }
  const uint32_t room = p.length / sizeof(bam_tgt_config);
  const auto* e = static_cast<const bam_tgt_config*>(
      phys_ptr(p.value, uint64_t{room} * sizeof(bam_tgt_config)));
  if (e == nullptr) return;
  uint32_t n = 0;
  while (n < room && e[n].base != 0) ++n;
  if (n > kMaxEntries) return;
  for (uint32_t i = 0; i < n; ++i) {
    Target& t = g_targets[i];
    t.entry = e[i];
    t.has_table = true;
    const void* table =
        e[i].ee_table != 0 ? phys_ptr(e[i].ee_table, sizeof(bam_ee_table)) : nullptr;
    if (table != nullptr) {
      memcpy(&t.table, table, sizeof(t.table));
    } else if (e[i].base == 0x1e84000) {
      t.table = kSscTable;
    } else if (e[i].base == 0x7544000 || e[i].base == 0x7584000) {
      t.table = kBlspTable;
    } else {
      t.has_table = false;
      t.table = {};
    }
  }
  g_target_count = n;
}

// The stream and access-control set-up of a pipe for a VMID; 0, or the
// failing call's result.
int pipe_xpu_lock(const SecurityRecord& r, uint32_t pipe, uint32_t vmid) {
  if (r.stream_unit != kNoStreamUnit) {
    int rc = tzbsp_vmidmt_set_stream(r.stream_unit, pipe, vmid, 0xff, vmid == 2 ? 1 : 0);
    if (rc != 0) return rc;
  }
  if (r.access_unit == kNoAccessUnit) return 0;
  const uint16_t rg = static_cast<uint16_t>(r.first_rg + pipe);
  if (vmid == 2) {
    const tzbsp_xpu_rg_record rec = {rg, 0, 0, 0};
    return tzbsp_xpu_lock_range(r.access_unit, &rec, 8);
  }
  if (vmid == 4) {
    const tzbsp_xpu_rg_record rec = {rg, 0, 0, 0};
    return tzbsp_xpu_lock_range(r.access_unit, &rec, 4);
  }
  const uint32_t vms = (1u << (vmid & 31)) | 1;
  const tzbsp_xpu_rg_record rec = {rg, 0, vms, vms};
  return tzbsp_xpu_lock_range(r.access_unit, &rec, 0x10);
}

// The pipe's stream id goes into the SMMU's domain 0x13, whose answer does
// not count, and a secure pipe's also into domain 1, which must take it.
int assign_stream_id(const SecurityRecord& r, uint32_t vmid, uint32_t sid) {
  if ((r.flags & kRecordSmmuStreams) == 0 || r.smmu == kNoSmmu) return 0;
  (void)tzbsp_smmu_sid_assign(r.smmu, &sid, 1, 0x13);
  if (vmid == kSecureVmid && tzbsp_smmu_sid_assign(r.smmu, &sid, 1, 1) != 0) return 1;
  return 0;
}

// The BAMs set up at start-up, in order; the sensor block's (skipped here)
// is set up by tzbsp_bam_restore after a power collapse.
struct StartupBam {
  uint64_t base;
  bool skip;
};
constexpr StartupBam kStartupList[] = {
    {0x644000, false}, {0x7544000, false}, {0x7584000, false}, {0x684000, false}, {0x1e84000, true},
};
constexpr uint64_t kSscBam = 0x1e84000;

// Locks each pipe of each environment's mask for that environment's VMID,
// when the BAM's target entry asks for it; 0, or 1 at the first failure.
int lock_pipes_of(const SecurityRecord& r) {
  const Target* t = target_of(r.base);
  if (t == nullptr || !(t->entry.options & BAM_TGT_LOCK_PIPES) || !t->has_table) return 0;
  for (const bam_ee_entry& e : t->table.ee) {
    for (uint32_t pipe = 0; pipe < 32; ++pipe) {
      if ((e.pipe_mask >> pipe) & 1) {
        if (pipe_xpu_lock(r, pipe, e.vmid) != 0) return 1;
      }
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int bam_driver_started(void) { return g_started ? 1 : 0; }

const bam_tgt_config* bam_target_entry(uint64_t base) {
  const Target* t = target_of(base);
  return t != nullptr ? &t->entry : nullptr;
}

int tzbsp_bam_secure_init(const bam_config* config) {
  if (config == nullptr || !g_started) return 1;
  const Target* t = target_of(config->pa);
  if (t == nullptr) return 1;
  const uint64_t va = config->va != 0 ? config->va : config->pa;
  if (t->entry.sec_ee == 0xff || config->sec_ee == 0xff) {
    if (!(hwio_read32(va + BAM_CTRL) & BAM_CTRL_ENABLE)) {
      bam_hw_setup(va, &t->entry, config->threshold);
    }
  } else {
    return BAM_ASSIGN_BAD;
  }
  const bam_ee_table* table = t->has_table ? &t->table : nullptr;
  const uint32_t trust_ee = table != nullptr ? table->trust_ee & 7 : 0;
  const uint64_t irq_mask = va + BAM_IRQ_SRCS_MSK_EE + BAM_EE_STRIDE * (trust_ee & 3);
  hwio_write32(irq_mask, hwio_read32(irq_mask) | config->options);
  if (table != nullptr) {
    for (uint32_t ee = 0; ee < 4; ++ee) {
      for (uint32_t pipe = 0; pipe < 32; ++pipe) {
        if (!((table->ee[ee].pipe_mask >> pipe) & 1)) continue;
        const uint64_t trust = va + BAM_P_TRUST + 4 * pipe;
        hwio_write32(trust, (hwio_read32(trust) & ~7u) | ee);
      }
    }
  }
  const uint32_t trust = (hwio_read32(va + BAM_TRUST) & ~0x87u) | trust_ee;
  hwio_write32(va + BAM_TRUST, trust);
  if (!(t->entry.options & BAM_TGT_TRUST_UNLOCKED)) hwio_write32(va + BAM_TRUST, trust | 1u << 13);
  if (table != nullptr && (hwio_read32(va + BAM_REVISION) & 0xff) >= 6) {
    for (uint32_t group = 0; group < 4; ++group) {
      for (uint32_t pipe = 0; pipe < 32; ++pipe) {
        if (!((table->group_mask[group] >> pipe) & 1)) continue;
        const uint64_t reg = va + BAM_P_TRUST + 4 * pipe;
        hwio_write32(reg, (hwio_read32(reg) & ~0xf8u) | (group << 3));
      }
    }
  }
  return 0;
}

int tzbsp_bam_init(void) {
  bam_driver_start();
  for (const StartupBam& b : kStartupList) {
    if (b.skip) continue;
    const bam_config c = {b.base, 0, 0, 0, 0x2000, 0xff, 0};
    if (tzbsp_bam_secure_init(&c) != 0) return 1;
  }
  return 0;
}

int tzbsp_bam_lock_pipes(void) {
  bam_driver_start();
  for (const SecurityRecord& r : kRecords) {
    if (!(r.flags & 2)) continue;
    if (lock_pipes_of(r) != 0) return 1;
  }
  return 0;
}

int tzbsp_bam_restore(void) {
  bam_driver_start();
  const bam_config c = {kSscBam, 0, 0, 0, 0x2000, 0xff, 0};
  if (tzbsp_bam_secure_init(&c) != 0) return 1;
  const SecurityRecord* r = record_of(kSscBam);
  return r != nullptr && lock_pipes_of(*r) != 0 ? 1 : 0;
}

void bam_driver_start(void) {
  if (g_started) return;
  read_target_config();
  g_started = true;
}

int bam_pipe_assign(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee, uint32_t sid) {
  if (base == 0 || pipe > 30 || ee > 3) return BAM_ASSIGN_BAD;
  if (!g_started) return 1;
  Target* t = target_of(base);
  if (t == nullptr) return BAM_ASSIGN_BAD;
  if ((hwio_read32(base + BAM_CTRL) & BAM_CTRL_ENABLE) == 0) return BAM_ASSIGN_DISABLED;
  // The first environment that holds the VMID must be the one asked for.
  uint32_t holder = 4;
  for (uint32_t i = 0; i < 4 && t->has_table; ++i) {
    if (t->table.ee[i].vmid == vmid) {
      holder = i;
      break;
    }
  }
  if (holder != ee) return BAM_ASSIGN_BAD;
  const SecurityRecord* r = record_of(base);
  if (r == nullptr) return BAM_ASSIGN_BAD;
  // The VMIDMT stream index of a pipe is its number; the SMMU takes its
  // stream id.
  if (pipe_xpu_lock(*r, pipe, vmid) != 0 || assign_stream_id(*r, vmid, sid) != 0) return 1;
  const uint64_t trust = base + BAM_P_TRUST + 4 * pipe;
  hwio_write32(trust, (hwio_read32(trust) & ~7u) | ee);
  for (uint32_t i = 0; i < 4; ++i) {
    if (i == ee) {
      t->table.ee[i].pipe_mask |= 1u << pipe;
    } else {
      t->table.ee[i].pipe_mask &= ~(1u << pipe);
    }
  }
  return 0;
}

const bam_ee_table* bam_ee_table_of(uint64_t base) {
  const Target* t = target_of(base);
  return t != nullptr && t->has_table ? &t->table : nullptr;
}

void bam_target_set_options(uint64_t base, uint32_t options) {
  Target* t = target_of(base);
  if (t != nullptr) t->entry.options = options;
}

void bam_security_forget(void) {
  g_started = false;
  g_target_count = 0;
}

}  // extern "C"
