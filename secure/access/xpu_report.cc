// XPU and VMIDMT error interrupts and reports (xpu_report.h).
#include "secure/access/xpu_report.h"

#include "secure/access/xpu.h"
#include "secure/access/xpu2_hal.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/monitor/mon_lib.h"

extern "C" {
uint32_t g_tzbsp_xpu_violation_mode;
uint32_t g_tzbsp_xpu_violations;
}

namespace {

constexpr uint32_t kNoUnit = 136;
constexpr uint32_t kClockGroupXpu = 0x2;

// Summary status words per kind (0 secure, 1 non-secure) and their masks.
constexpr uint64_t kSummary[2][2] = {{0x7a4000, 0x7a4004}, {0x7a2000, 0x7a2004}};
constexpr uint32_t kSummaryMask[2] = {0xffffffffu, 0x1ffffu};

constexpr uint8_t kWord0Units[32] = {48,  113, 114, 63,  47,  62,  6,   41, 112, 60, 115,
                                     120, 123, 124, 121, 116, 117, 118, 95, 9,   2,  3,
                                     4,   31,  102, 55,  61,  64,  129, 69, 5,   68};
constexpr uint8_t kWord1Units[17] = {42,  45,  46, 119, 49,  39,  50,  33, 15,
                                     122, 130, 72, 128, 127, 126, 125, 34};

uint32_t unit_of(uint32_t word, uint32_t bit) {
  if (word == 0) return kWord0Units[bit];
  return bit < 17 ? kWord1Units[bit] : kNoUnit;
}

constexpr const char* kErrorFlagNames[3] = {
    "HAL_XPU2_ERROR_F_CONFIG_PORT", "HAL_XPU2_ERROR_F_CLIENT_PORT", "HAL_XPU2_ERROR_F_MULTIPLE"};
constexpr const char* kBusFlagNames[20] = {"HAL_XPU2_BUS_F_ERROR_AC",
                                           "HAL_XPU2_BUS_F_ERROR_DCD",
                                           "HAL_XPU2_BUS_F_ASHARED",
                                           "HAL_XPU2_BUS_F_AINNERSHARED",
                                           "HAL_XPU2_BUS_F_APRIV",
                                           "HAL_XPU2_BUS_F_APROTNS",
                                           "HAL_XPU2_BUS_F_AINST",
                                           "HAL_XPU2_BUS_F_AWRITE",
                                           "HAL_XPU2_BUS_F_AOOO",
                                           "HAL_XPU2_BUS_F_AFULL",
                                           "HAL_XPU2_BUS_F_ABURST",
                                           "HAL_XPU2_BUS_F_BURSTLEN",
                                           "HAL_XPU2_BUS_F_ARDALLOCATE",
                                           "HAL_XPU2_BUS_F_AEXCLUSIVE",
                                           "HAL_XPU2_BUS_F_ARDBEADNDXEN",
                                           "HAL_XPU2_BUS_F_AMSSSELFAUTH",
                                           "HAL_XPU2_BUS_F_SAVERESTORE_IN_PROG",
                                           "HAL_XPU2_BUS_F_MSA_RG_MATCH",
                                           "HAL_XPU2_BUS_F_SECURE_RG_MATCH",
                                           "HAL_XPU2_BUS_F_NONSECURE_RG_MATCH"};

// The two registered XPU records: the kind each handler instance reports.
constexpr uint32_t kXpuRecords[2] = {0, 1};

tzbsp_spin_lock_t g_ac_log_lock;

// A unit layer call that sets the unit up first when it is not yet.
int xpu_pending(uint32_t id, uint32_t bank, bool* pending) {
  int rc = tzbsp_hal_xpu2_error_pending(id, bank, pending);
  if (rc == TZBSP_HAL_NOT_SET_UP && tzbsp_xpu2_init_unit(id) == 0) {
    rc = tzbsp_hal_xpu2_error_pending(id, bank, pending);
  }
  return rc;
}

int vmidmt_pending(uint32_t id, uint32_t bank, bool* pending) {
  int rc = tzbsp_hal_vmidmt_error_pending(id, bank, pending);
  if (rc == TZBSP_HAL_NOT_SET_UP && tzbsp_vmidmt_init_unit(id) == 0) {
    rc = tzbsp_hal_vmidmt_error_pending(id, bank, pending);
  }
  return rc;
}

bool memory_unit(uint32_t id) {
  tzbsp_hal_args a = {};
  return tzbsp_hal_xpu2_describe(id, &a) == 0 && a.type == 2;
}

// Partitions the static table marks 0x4 are left out of the dump.
bool static_permissive(uint32_t id, uint32_t index) {
  const tzbsp_xpu_unit_entry* e = tzbsp_xpu_static_entry(id);
  if (e == nullptr || e->records == nullptr) return false;
  const auto* records = static_cast<const tzbsp_xpu_part_record*>(e->records);
  for (uint32_t i = 0; i < e->record_count; ++i) {
    if (records[i].index == index && (records[i].flags & TZBSP_XPU_REC_PERMISSIVE) != 0) {
      return true;
    }
  }
  return false;
}

void dump_error(uint32_t id, uint32_t bank) {
  tzbsp_hal_error e = {};
  tzbsp_hal_xpu2_read_error(id, bank, &e);  // fields stay 0 on failure
  ++g_tzbsp_xpu_violations;
  tzbsp_log(TZBSP_LOG_APP, "xpu:>>> [%u] XPU error dump, XPU id %u (%s)<<<",
            uint64_t{g_tzbsp_xpu_violations}, uint64_t{id}, tzbsp_xpu2_unit_name(id));
  tzbsp_log(TZBSP_LOG_APP, " xpu: uErrorFlags: %08x", uint64_t{e.error_flags});
  for (uint32_t f = 0; f < 3; ++f) {
    if (e.error_flags & (1u << f)) tzbsp_log(TZBSP_LOG_APP, "xpu:  %s", kErrorFlagNames[f]);
  }
  tzbsp_log(TZBSP_LOG_APP, " uBusFlags: %08x", uint64_t{e.bus_flags});
  for (uint32_t f = 0; f < 20; ++f) {
    if (e.bus_flags & (1u << f)) tzbsp_log(TZBSP_LOG_APP, "xpu:  %s", kBusFlagNames[f]);
  }
  tzbsp_log(TZBSP_LOG_APP, " xpu: uPhysicalAddress: %08x", uint64_t{e.addr_low});
  tzbsp_log(TZBSP_LOG_APP, " xpu: uMasterId: %08x, uAVMID   : %08x", uint64_t{e.master},
            uint64_t{e.avmid});
  tzbsp_log(TZBSP_LOG_APP, " xpu: uATID    : %08x, uABID    : %08x", uint64_t{e.atid},
            uint64_t{e.abid});
  tzbsp_log(TZBSP_LOG_APP, " xpu: uAPID    : %08x, uALen    : %08x", uint64_t{e.apid},
            uint64_t{e.alen});
  tzbsp_log(TZBSP_LOG_APP, " xpu: uASize   : %08x, uAPReqPriority   : %08x", uint64_t{e.asize},
            uint64_t{e.apreq_priority});
  tzbsp_log(TZBSP_LOG_APP, " xpu: uAMemType: %08x", uint64_t{e.amem_type});
}

void dump_partitions(uint32_t id) {
  uint32_t count = 0;
  if (tzbsp_xpu_partition_count(id, &count) != 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (static_permissive(id, i)) continue;
    tzbsp_xpu_partition p = {};
    tzbsp_xpu_read_partition(id, i, &p);
    tzbsp_log(
        TZBSP_LOG_APP, " xpu: Prt: %d: Start: 0x%x, End: 0x%x, Perm0: 0x%x, Perm1: 0x%x, Cfg: 0x%x",
        int64_t{i}, p.start, p.end, uint64_t{p.perm[0]}, uint64_t{p.perm[1]}, uint64_t{p.options});
  }
}

// One unit of a set summary bit; true when it showed overlapping partitions.
bool report_unit(uint32_t id, uint32_t bank) {
  bool pending = false;
  xpu_pending(id, bank, &pending);
  if (!pending) {
    tzbsp_log(TZBSP_LOG_ERROR, "XPU ERROR: XPU %s reported no error!!", tzbsp_xpu2_unit_name(id));
    return false;
  }
  const bool memory = memory_unit(id);
  bool overlap = false;
  if (memory) {
    tzbsp_hal_error e = {};
    tzbsp_hal_xpu2_read_error(id, bank, &e);
    const uint32_t m = e.bus_flags;
    const int matches = ((m & TZBSP_HAL_BUS_MSA_RG_MATCH) != 0) +
                        ((m & TZBSP_HAL_BUS_SECURE_RG_MATCH) != 0) +
                        ((m & TZBSP_HAL_BUS_NONSECURE_RG_MATCH) != 0);
    if (matches >= 2) {
      tzbsp_log(TZBSP_LOG_ERROR, "Overlapping in MPU = %s", tzbsp_xpu2_unit_name(id));
      overlap = true;
    }
  }
  dump_error(id, bank);
  if (memory) dump_partitions(id);
  tzbsp_hal_xpu2_clear_error(id, bank);
  return overlap;
}

}  // namespace

extern "C" {

int tzbsp_ac_log_lock(void) {
  tzbsp_spin_lock(&g_ac_log_lock);
  return 0;
}

int tzbsp_ac_log_unlock(void) {
  tzbsp_spin_unlock(&g_ac_log_lock);
  return 0;
}

void* tzbsp_xpu_isr_record(bool secure) {
  return const_cast<uint32_t*>(&kXpuRecords[secure ? 0 : 1]);
}

int tzbsp_xpu_report(const void* record) {
  uint32_t kind;
  if (record == nullptr) {
    // Without a record the first summary word with a bit set decides.
    static const struct { uint32_t kind, word; } kOrder[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    kind = 2;
    for (const auto& o : kOrder) {
      if ((hwio_read32(kSummary[o.kind][o.word]) & kSummaryMask[o.word]) != 0) {
        kind = o.kind;
        break;
      }
    }
    if (kind == 2) return 0;
  } else {
    kind = *static_cast<const uint32_t*>(record);
  }
  tzbsp_log(TZBSP_LOG_APP, "xpu: ISR begin");
  uint32_t words[2] = {0, 0};
  if (kind == 1) {
    tzbsp_log(TZBSP_LOG_ERROR, "XPU ERROR: Non Sec!!");
  } else if (kind == 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "XPU ERROR: Sec!!");
  } else {
    tzbsp_log(TZBSP_LOG_ERROR, "XPU ERROR: Invalid!!");
  }
  if (kind <= 1) {
    for (uint32_t w = 0; w < 2; ++w) words[w] = hwio_read32(kSummary[kind][w]) & kSummaryMask[w];
  }
  if (g_tzbsp_xpu_violation_mode == 0) tzbsp_clk_enable_id(true, kClockGroupXpu);
  tzbsp_log(TZBSP_LOG_ERROR, "XPU INTR 0:1 >> %08x:%08x", uint64_t{words[0]}, uint64_t{words[1]});
  bool overlap = false;
  for (uint32_t w = 0; w < 2; ++w) {
    for (uint32_t b = 0; b < 32; ++b) {
      if ((words[w] & (1u << b)) == 0) continue;
      const uint32_t id = unit_of(w, b);
      if (id != kNoUnit && report_unit(id, kind)) overlap = true;
    }
  }
  return overlap ? 1 : 0;
}

void* tzbsp_xpu_isr(void* context) {
  if (tzbsp_ac_log_lock() != 0) tzbsp_log(TZBSP_LOG_ERROR, "ERROR:ACLogLock Failed");
  const int overlap = tzbsp_xpu_report(context);
  if (tzbsp_ac_log_unlock() != 0) tzbsp_log(TZBSP_LOG_ERROR, "ERROR:ACLogLock Failed");
  if (overlap != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "ERROR:MPU Partition overlapping found!");
    tzbsp_err_fatal(TZBSP_ERR_XPU_VIOLATION);
  }
  if (g_tzbsp_xpu_violation_mode == 0) tzbsp_err_fatal(TZBSP_ERR_XPU_VIOLATION);
  return context;
}

void* tzbsp_vmidmt_isr(void* context) {
  static const uint64_t kStatus[4] = {0x7a4010, 0x7a2010, 0x7a5000, 0x7a3000};
  static const char* const kLines[4] = {"VMIDMT ERROR: Client Sec!!",
                                        "VMIDMT ERROR: Client Non Sec!!", "VMIDMT ERROR: CFG Sec!!",
                                        "VMIDMT ERROR: CFG Non Sec!!"};
  // Status bit to instance; bit 13 has none.
  static const uint8_t kInstances[13] = {2, 35, 58, 58, 58, 58, 57, 24, 25, 40, 34, 33, 36};
  constexpr uint32_t kIgnored = 58;
  const uintptr_t kind = reinterpret_cast<uintptr_t>(context);
  if (kind > 3) {
    tzbsp_log(TZBSP_LOG_ERROR, "VMIDMT ERROR: Invalid!!");
    return context;
  }
  tzbsp_log(TZBSP_LOG_ERROR, kLines[kind]);
  const uint32_t status = hwio_read32(kStatus[kind]) & 0x3fff;
  for (uint32_t b = 0; b < 13; ++b) {
    if ((status & (1u << b)) == 0 || kInstances[b] == kIgnored) continue;
    const uint32_t id = kInstances[b];
    bool pending = false;
    vmidmt_pending(id, 1, &pending);
    if (!pending) {
      tzbsp_log(TZBSP_LOG_ERROR, "VMIDMT ERROR: VMIDMT %d reported no error!!", int64_t{id});
      continue;
    }
    tzbsp_hal_error e = {};
    tzbsp_hal_vmidmt_read_error(id, 1, &e);
    tzbsp_log(TZBSP_LOG_ERROR, "Error Flags: 0x%X", uint64_t{e.error_flags});
    tzbsp_log(TZBSP_LOG_ERROR, "Bus Flags: 0x%X", uint64_t{e.bus_flags});
    tzbsp_log(TZBSP_LOG_ERROR, "Phys Addr: 0x%X 0x%X", uint64_t{e.addr_high}, uint64_t{e.addr_low});
    tzbsp_log(TZBSP_LOG_ERROR, "SSD Idx: 0x%X SID: 0x%X", uint64_t{e.ssd_index}, uint64_t{e.sid});
    tzbsp_log(TZBSP_LOG_ERROR, "MID: 0x%X AVMID: 0x%X", uint64_t{e.master}, uint64_t{e.avmid});
    tzbsp_log(TZBSP_LOG_ERROR, "ATID: 0x%X ABID: 0x%X APID: 0x%X", uint64_t{e.atid},
              uint64_t{e.abid}, uint64_t{e.apid});
    tzbsp_hal_vmidmt_clear_error(id, 1);
  }
  return context;
}

}  // extern "C"
