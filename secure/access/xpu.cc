// Access-control start-up and protection-unit programming. Every register
// access goes through the unit layer (xpu_units.cc); this file holds the
// chip's unit tables and decides what each unit is programmed with.
#include "secure/access/xpu.h"

#include <string.h>

#include "secure/access/ac_assign.h"
#include "secure/access/ac_range.h"
#include "secure/crypto/prng.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/boot_debug.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/smem.h"

namespace {

constexpr uint32_t kMaxUnit = 135;
constexpr uint32_t kAllVms = 0xffffffffu;
constexpr uint64_t kEmpty = 0xffffffffu;

// The DDR protection units: the secure side's DDR in partitions 0-2, the
// lock slots in 6-11, the rest empty.
constexpr uint16_t kDdrFlags = 0x8009;
constexpr tzbsp_xpu_part_record kDdrRecords[] = {
    {0, kDdrFlags, 0, 0, 0, 0x86200000, 0x862c0000},
    {1, kDdrFlags, 0, 0, 0, 0x862c0000, 0x862c1000},
    {2, kDdrFlags, 0, 0, 0, 0x862c1000, 0x86600000},
    {3, 0, 0, 0, 0, kEmpty, kEmpty},
    {4, 0, 0, 0, 0, kEmpty, kEmpty},
    {5, 0, 0, 0, 0, kEmpty, kEmpty},
    {12, 0, 0, 0, 0, kEmpty, kEmpty},
    {13, 0, 0, 0, 0, kEmpty, kEmpty},
    {14, 0, 0, 0, 0, kEmpty, kEmpty},
    {15, 0, 0, 0, 0, kEmpty, kEmpty},
    {16, 0, 0, 0, 0, kEmpty, kEmpty},
    {17, 0, 0, 0, 0, kEmpty, kEmpty},
    {18, 0, 0, 0, 0, kEmpty, kEmpty},
    {19, 0, 0, 0, 0, kEmpty, kEmpty},
    {20, 0, 0, 0, 0, kEmpty, kEmpty},
    {21, 0, 0, 0, 0, kEmpty, kEmpty},
    {22, 0, 0, 0, 0, kEmpty, kEmpty},
    {23, 0, 0, 0, 0, kEmpty, kEmpty},
    {24, 0, 0, 0, 0, kEmpty, kEmpty},
};
constexpr uint16_t kDdrRecordCount = sizeof(kDdrRecords) / sizeof(kDdrRecords[0]);

// The power-management arbiter's unit: its channel memory open to all VMs,
// its configuration space readable by all.
constexpr tzbsp_xpu_part_record kPmicArbRecords[] = {
    {15, 0xa009, kAllVms, kAllVms, 0, 0x4c00000, 0x5400000},
    {16, 0x5009, kAllVms, 0, 0, 0x4000000, 0x400e000},
    {17, 0x5009, kAllVms, 0, 0, 0x400f000, 0x4010000},
};

// The records of the other units are platform data this image does not
// have. Each of those units holds its number of records as placeholders that
// leave it as its reset does: on memory units the empty partition, on the
// others a group open to every VM in access mode 1.
template <uint16_t N>
struct placeholders {
  tzbsp_xpu_part_record parts[N];
  tzbsp_xpu_rg_record groups[N];
  constexpr placeholders() : parts(), groups() {
    for (uint16_t i = 0; i < N; ++i) {
      parts[i] = {i, 0, 0, 0, 0, kEmpty, kEmpty};
      groups[i] = {i, 0, kAllVms, kAllVms};
    }
  }
};
// The largest count of a unit without records of its own (TLMM's).
constexpr placeholders<175> kPlaceholders;

// The chip's protection units in configuration order.
#define GROUPS(id, base, flags, count) \
  { base, id, flags, 0, 0, 0, count, kPlaceholders.groups }
#define OPEN_GROUPS(id, base, flags, count) \
  { base, id, flags, kAllVms, kAllVms, 0, count, kPlaceholders.groups }
#define PARTS(id, base, flags, count) \
  { base, id, flags, 0, 0, 0, count, kPlaceholders.parts }
#define OPEN_PARTS(id, base, flags, count) \
  { base, id, flags, kAllVms, kAllVms, 0, count, kPlaceholders.parts }
}  // namespace

extern "C" const tzbsp_xpu_unit_entry g_tzbsp_xpu_units[] = {
    GROUPS(119, 0x2c000, 0x1, 2),
    GROUPS(124, 0x3f000, 0x1, 8),
    GROUPS(41, 0x42000, 0x1, 2),
    GROUPS(61, 0x4b000, 0x1, 1),
    GROUPS(126, 0x5a000, 0x1, 2),
    GROUPS(60, 0x7e000, 0x5, 37),
    GROUPS(2, 0x404000, 0x5, 16),
    GROUPS(39, 0x4a7000, 0x5, 13),
    GROUPS(112, 0x4b0000, 0x1, 1),
    GROUPS(102, 0x633000, 0x1, 3),
    GROUPS(6, 0x642000, 0x1, 13),
    GROUPS(72, 0x682000, 0x5, 38),
    GROUPS(33, 0x9c8000, 0x1, 5),
    GROUPS(31, 0xcf0000, 0x1, 3),
    GROUPS(64, 0x1000000, 0x5, 175),
    GROUPS(115, 0x1e82000, 0x0, 7),
    GROUPS(125, 0x7446000, 0x1, 3),
    GROUPS(45, 0x7542000, 0x5, 7),
    GROUPS(46, 0x7582000, 0x5, 7),
    OPEN_GROUPS(69, 0x2d000, 0x5, 4),
    OPEN_GROUPS(116, 0x2e000, 0x1, 4),
    OPEN_GROUPS(117, 0x2f000, 0x1, 4),
    OPEN_GROUPS(118, 0x30000, 0x5, 4),
    OPEN_GROUPS(68, 0x31000, 0x1, 3),
    OPEN_GROUPS(120, 0x32000, 0x0, 10),
    PARTS(121, 0x3f800, 0x1, 8),
    OPEN_PARTS(42, 0x43000, 0x1, 8),
    PARTS(129, 0x5c000, 0xc1, 8),
    PARTS(130, 0x5d000, 0xc5, 8),
    PARTS(127, 0x5e000, 0xc1, 8),
    PARTS(128, 0x5f000, 0xc5, 8),
    PARTS(5, 0x1ff000, 0x5, 4),
    OPEN_PARTS(122, 0x289000, 0x1, 14),
    {0x432000, 3, 0xc5, kAllVms, kAllVms, 0, kDdrRecordCount, kDdrRecords},
    {0x43e000, 4, 0xc5, kAllVms, kAllVms, 0, kDdrRecordCount, kDdrRecords},
    OPEN_PARTS(114, 0x810000, 0x1, 11),
    {0x811000, 113, 0x5, kAllVms, 0, 0, 3, kPlaceholders.parts},
    OPEN_PARTS(123, 0x1ec4000, 0x0, 12),
    {0x400e000, 55, 0x5, kAllVms, kAllVms, 0x1, 3, kPmicArbRecords},
    PARTS(47, 0x740f000, 0x1, 4),
    OPEN_GROUPS(15, 0x90b8000, 0x1, 40),
    GROUPS(9, 0x390000, 0x5, 144),
    GROUPS(62, 0x700000, 0x5, 64),
    GROUPS(63, 0x780000, 0x5, 32),
    GROUPS(34, 0x812000, 0x1, 12),
};
#undef GROUPS
#undef OPEN_GROUPS
#undef PARTS
#undef OPEN_PARTS
extern "C" const uint32_t g_tzbsp_xpu_unit_count =
    sizeof(g_tzbsp_xpu_units) / sizeof(g_tzbsp_xpu_units[0]);

namespace {

// The units and VMIDMT instances that lose their state with each power
// domain, by restore argument; only domain 28 has any.
constexpr uint32_t kRestoreRow = 28;
constexpr uint32_t kRestoreWidth = 3;
constexpr uint32_t kNone = TZBSP_XPU_NONE;
constexpr uint32_t kXpuRestore28[kRestoreWidth] = {115, 120, 123};
constexpr uint32_t kVmidmtRestore28 = 57;
// VMIDMT instance 58 belongs to another processor and is never touched.
constexpr uint32_t kForeignInstance = 58;

// [0x4000000, 0x5C00000] is the only range one unit is looked up for.
constexpr uint64_t kCoveredStart = 0x4000000;
constexpr uint64_t kCoveredEnd = 0x5c00000;
constexpr uint64_t kCoveringBase = 0x400e000;

// Summary interrupt enables of the error handlers.
constexpr uint64_t kXpuSummaryEnables[] = {0x7a2040, 0x7a4040};
constexpr uint64_t kXpuSummaryEnables2[] = {0x7a2044, 0x7a4044};
constexpr uint64_t kVmidmtSummaryEnables[] = {0x7a2050, 0x7a3040, 0x7a4050, 0x7a5040};

// The page the secondary secure context shares with the secure side.
constexpr uint64_t kSharedPage = 0x862c0000;

uint32_t g_configured[kMaxUnit + 1];
const tzbsp_xpu_unit_entry* g_table;
uint32_t g_table_count;

void perm_words(uint32_t read_vms, uint32_t write_vms, uint32_t out[2]) {
  out[0] = tzbsp_xpu_perm_word(read_vms, write_vms);
  out[1] = tzbsp_xpu_perm_word(read_vms >> 16, write_vms >> 16);
}

// Access mode and option bits of a record's flags.
uint32_t settings_of(uint16_t flags) {
  uint32_t mode = (flags & TZBSP_XPU_REC_PERMISSIVE) ? 2 : (flags & TZBSP_XPU_REC_MODE0) ? 0 : 1;
  uint32_t options = 0;
  if (flags & TZBSP_XPU_REC_MODE0) {
    options |= (flags & 0x2000) ? 0x8 : (flags & 0x1000) ? 0x2 : 0;
    options |= (flags & 0x8000) ? 0x10 : (flags & 0x4000) ? 0x4 : 0;
  }
  return (mode << TZBSP_XPU_PART_MODE_SHIFT) | options | TZBSP_XPU_PART_ENABLED;
}

int write_part_record(uint32_t unit, const tzbsp_xpu_part_record& r) {
  tzbsp_xpu_partition p = {};
  if (tzbsp_xpu_read_partition(unit, r.index, &p) != 0) return -1;
  p.start = r.start;
  p.end = r.end;
  perm_words(r.read_vms, r.write_vms, p.perm);
  p.options = settings_of(r.flags);
  return tzbsp_xpu_write_partition(unit, r.index, &p);
}

int write_rg_record(uint32_t unit, const tzbsp_xpu_rg_record& r, bool secure) {
  tzbsp_xpu_partition p = {};
  if (tzbsp_xpu_read_partition(unit, r.index, &p) != 0) return -1;
  perm_words(r.read_vms, r.write_vms, p.perm);
  p.options = settings_of(r.flags) | (secure ? 0 : TZBSP_XPU_PART_NONSECURE);
  return tzbsp_xpu_write_partition(unit, r.index, &p);
}

// Every group of a register unit open to all VMs (access mode 1).
int reset_groups(uint32_t unit, uint32_t groups) {
  for (uint32_t g = 0; g < groups; ++g) {
    tzbsp_xpu_partition p = {};
    if (tzbsp_xpu_read_partition(unit, g, &p) != 0) return -1;
    p.perm[0] = p.perm[1] = kAllVms;
    p.options = (1u << TZBSP_XPU_PART_MODE_SHIFT) | TZBSP_XPU_PART_ENABLED;
    if (tzbsp_xpu_write_partition(unit, g, &p) != 0) return -1;
  }
  return 0;
}

bool record_applies(uint16_t flags) {
  return g_tzbsp_ac_mode_word == 0 || (flags & TZBSP_XPU_REC_PERMISSIVE) != 0;
}

// Configures a unit not configured yet, from its static entry when that is
// configured at start-up, else from an entry that holds only its id.
int ensure_configured(uint32_t unit) {
  if (g_configured[unit]) return 0;
  const tzbsp_xpu_unit_entry* e = tzbsp_xpu_static_entry(unit);
  if (e != nullptr && (e->flags & TZBSP_XPU_CONFIG_AT_START)) return tzbsp_xpu_config(e);
  tzbsp_xpu_unit_entry bare = {};
  bare.id = static_cast<uint16_t>(unit);
  return tzbsp_xpu_config(&bare);
}

// The unit's type and group count, checked against the wanted kind.
int check_kind(uint32_t unit, bool memory, uint32_t index) {
  uint32_t type = 0, groups = 0;
  if (tzbsp_xpu2_describe(unit, &type, &groups) != 0) return -1;
  if ((type == 2) != memory || index >= groups) return -16;
  return 0;
}

// The hardened decision to leave access control off: the platform's
// answer sampled twice around a random delay.
int access_control_off(bool* off) {
  static const tzbsp_boot_debug_ops ops = {tzbsp_debug_fuse_check, tzbsp_prng_getdata};
  uint8_t allowed = 0;
  int rc = tzbsp_boot_debug_sample(&ops, &allowed);
  if (rc == TZBSP_BOOT_DEBUG_NO_RANDOM) return TZBSP_XPU_ERR_NO_RANDOM;
  if (rc != TZBSP_BOOT_DEBUG_OK) tzbsp_err_fatal(0);
  *off = allowed != 0;
  return 0;
}

// The start-up assignments: the page shared with the secondary context to
// VMs 21 and 15, the partition sets and the shared-memory partitions.
int startup_assignments(void) {
  if (tzbsp_vm_part_init(30) != 0) return -1;
  const tzbsp_ac_mem_range page = {kSharedPage, TZBSP_AC_PAGE};
  const uint32_t from[] = {3};
  const tzbsp_ac_dst_vm to[] = {{21, 6, {}}, {15, 6, {}}};
  if (tzbsp_ac_assign_ranges(&page, sizeof(page), from, sizeof(from), to, sizeof(to)) != 0) {
    return -1;
  }
  if (tzbsp_vm_part_init(29) != 0) return -1;
  if (smem_protect_toc_partitions() != 0) return -1;
  return 0;
}

const tzbsp_vmidmt_instance* instance_by_id(uint32_t id, uint32_t* index) {
  for (uint32_t i = 0; i < g_tzbsp_vmidmt_instance_count; ++i) {
    if (g_tzbsp_vmidmt_instances[i].id == id) {
      *index = i;
      return &g_tzbsp_vmidmt_instances[i];
    }
  }
  return nullptr;
}

int program_streams_of(uint32_t instance) {
  for (uint32_t i = 0; i < g_tzbsp_vmidmt_stream_count; ++i) {
    const tzbsp_vmidmt_stream& s = g_tzbsp_vmidmt_streams[i];
    if (!s.enabled || s.instance != instance) continue;
    if (tzbsp_vmidmt_set_stream(s.instance, s.stream, s.vmid, s.attribute, 0) != 0) return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

const tzbsp_vmidmt_instance g_tzbsp_vmidmt_instances[] = {
    {57, 0x1f, nullptr, 0, false}, {24, 0x1f, nullptr, 0, true}, {25, 0x1f, nullptr, 0, true},
    {2, 0x1f, nullptr, 0, true},   {40, 0x1f, nullptr, 0, true}, {35, 0x1f, nullptr, 0, true},
};
const uint32_t g_tzbsp_vmidmt_instance_count =
    sizeof(g_tzbsp_vmidmt_instances) / sizeof(g_tzbsp_vmidmt_instances[0]);

#define S40(n, vm) \
  { 40, n, vm, true, 0xff }
const tzbsp_vmidmt_stream g_tzbsp_vmidmt_streams[] = {
    S40(0, 12),  S40(1, 12),  S40(2, 12),          S40(3, 12),  S40(4, 12),  S40(5, 12),
    S40(6, 4),   S40(7, 4),   S40(8, 4),           S40(9, 4),   S40(10, 4),  S40(11, 12),
    S40(12, 12), S40(13, 12), S40(14, 12),         S40(15, 12), S40(16, 12), S40(17, 13),
    S40(18, 13), S40(19, 12), S40(20, 0),          S40(21, 0),  S40(22, 0),  S40(23, 0),
    S40(24, 0),  S40(25, 0),  S40(26, 0),          S40(27, 0),  S40(28, 0),  S40(29, 14),
    S40(30, 4),  S40(31, 14), {35, 0, 0, true, 0},
};
#undef S40
const uint32_t g_tzbsp_vmidmt_stream_count =
    sizeof(g_tzbsp_vmidmt_streams) / sizeof(g_tzbsp_vmidmt_streams[0]);

uint32_t tzbsp_xpu_perm_word(uint32_t read_vms, uint32_t write_vms) {
  uint32_t word = 0;
  for (uint32_t vm = 0; vm < 16; ++vm) {
    word |= ((read_vms >> vm) & 1) << (2 * vm);
    word |= ((write_vms >> vm) & 1) << (2 * vm + 1);
  }
  return word;
}

const tzbsp_xpu_unit_entry* tzbsp_xpu_static_entry(uint32_t unit) {
  const tzbsp_xpu_unit_entry* table = g_table != nullptr ? g_table : g_tzbsp_xpu_units;
  uint32_t count = g_table != nullptr ? g_table_count : g_tzbsp_xpu_unit_count;
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i].id == unit) return &table[i];
  }
  return nullptr;
}

int tzbsp_xpu_init(void) {
  if (tzbsp_is_debug_allowed()) {
    tzbsp_devcfg_handle h;
    tzbsp_devcfg_prop prop;
    if ((tzbsp_devcfg_get_handle_from("/ac/xpu", &h, 1) == 0 ||
         tzbsp_devcfg_get_handle_from("/ac/xpu", &h, 0) == 0) &&
        tzbsp_devcfg_get_prop(&h, "disable_xpu_ac", 0, &prop) == 0) {
      if (prop.value == 2) g_tzbsp_ac_mode_word = 2;
      if (prop.value == 1) g_tzbsp_ac_mode_word = 1;
    }
  }
  if (tzbsp_debug_fuse_check()) {
    bool off = false;
    int rc = access_control_off(&off);
    if (rc != 0) return rc;
    if (off) g_tzbsp_ac_mode_word = 2;
  }
  if (g_tzbsp_ac_mode_word != 2 &&
      tzbsp_xpu_config_all(g_tzbsp_xpu_units, g_tzbsp_xpu_unit_count)) {
    return -1;
  }
  int rc = tzbsp_ac_ddr_init();
  if (rc == 0) rc = startup_assignments();
  if (rc == 0) rc = tzbsp_bam_lock_pipes();
  if (rc == 0) rc = tzbsp_blsp_init();
  if (rc == 0) rc = tzbsp_tlmm_init();
  if (rc == 0) rc = tzbsp_ac_assign_xpu_regions();
  return rc;
}

void tzbsp_ac_startup_hook(void) {}

int tzbsp_xpu_config_all(const tzbsp_xpu_unit_entry* table, uint32_t count) {
  g_table = table;
  g_table_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    if ((table[i].flags & TZBSP_XPU_CONFIG_AT_START) && tzbsp_xpu_config(&table[i]) != 0) {
      return -1;
    }
  }
  hwio_barrier();
  for (uint64_t reg : kXpuSummaryEnables) hwio_write32(reg, 0xffffffffu);
  for (uint64_t reg : kXpuSummaryEnables2) hwio_write32(reg, 0x1ffff);
  return 0;
}

int tzbsp_xpu_config(const tzbsp_xpu_unit_entry* e) {
  if (e == nullptr || e->id > kMaxUnit) return -1;
  const uint32_t id = e->id;
  uint32_t perm[2] = {kAllVms, kAllVms};
  if (g_tzbsp_ac_mode_word == 0) perm_words(e->read_vms, e->write_vms, perm);
  uint32_t options = (id == TZBSP_XPU_DDR0 || id == TZBSP_XPU_DDR1) ? 14 : 12;
  if (e->flags & 0x20) {
    options += 0x480;
  } else if (e->flags & 0x40) {
    options += 0x880;
  }
  if (e->flags & 0x80) options += 0x80;

  if (tzbsp_xpu2_configure(id, options, perm) != 0) return -1;
  hwio_barrier();
  const uint32_t report = (e->flags & 2u) ^ 0xfu;
  if (tzbsp_xpu2_set_error_report(id, 1, report) != 0) return -1;
  if (tzbsp_xpu2_set_error_report(id, 0, report | 0x20) != 0) return -1;
  if (tzbsp_xpu2_set_default_access(id, e->access_vms) != 0) return -1;

  uint32_t type = 0, groups = 0;
  if (tzbsp_xpu2_describe(id, &type, &groups) != 0) return -1;
  if (g_tzbsp_ac_mode_word != 2) {
    if (type == 2) {
      const auto* r = static_cast<const tzbsp_xpu_part_record*>(e->records);
      for (uint32_t i = 0; i < e->record_count; ++i) {
        if (record_applies(r[i].flags) && write_part_record(id, r[i]) != 0) return -1;
      }
    } else {
      if (reset_groups(id, groups) != 0) return -1;
      const auto* r = static_cast<const tzbsp_xpu_rg_record*>(e->records);
      for (uint32_t i = 0; i < e->record_count; ++i) {
        if (record_applies(r[i].flags) && write_rg_record(id, r[i], true) != 0) return -1;
      }
    }
  }
  if ((e->flags & TZBSP_XPU_EXTRA_CONTROL) && tzbsp_xpu2_extra_control_on(id) != 0) return -1;
  hwio_barrier();
  if (tzbsp_xpu2_clear_error(id, 0) != 0 || tzbsp_xpu2_clear_error(id, 1) != 0) return -1;
  hwio_barrier();
  g_configured[id] = 1;
  return 0;
}

int tzbsp_xpu_set_partition(uint32_t unit, const tzbsp_xpu_part_record* record) {
  if (g_tzbsp_ac_mode_word != 0) return 0;
  if (record == nullptr || unit > kMaxUnit) return -16;
  if (ensure_configured(unit) != 0) return -1;
  int rc = check_kind(unit, true, record->index);
  if (rc != 0) return rc;
  return write_part_record(unit, *record) != 0 ? -1 : 0;
}

int tzbsp_xpu_set_rg(uint32_t unit, const tzbsp_xpu_rg_record* record, uint32_t secure) {
  if (g_tzbsp_ac_mode_word != 0) return 0;
  if (record == nullptr || unit > kMaxUnit) return -16;
  if (!g_configured[unit]) {
    tzbsp_ac_bus_clock(true);
    int rc = ensure_configured(unit);
    tzbsp_ac_bus_clock(false);
    if (rc != 0) return -1;
  }
  int rc = check_kind(unit, false, record->index);
  if (rc != 0) return rc;
  return write_rg_record(unit, *record, secure != 0) != 0 ? -1 : 0;
}

int tzbsp_xpu_lock_range(uint32_t unit, const tzbsp_xpu_rg_record* record, uint32_t operation) {
  if (g_tzbsp_ac_mode_word != 0) return 0;
  if (record == nullptr) return -1;
  tzbsp_xpu_rg_record r = *record;
  if (operation == TZBSP_XPU_LOCK_RELEASE_MODE2) {
    r.flags = static_cast<uint16_t>((r.flags & ~TZBSP_XPU_REC_MODE0) | TZBSP_XPU_REC_PERMISSIVE);
  }
  return tzbsp_xpu_set_rg(unit, &r, operation == TZBSP_XPU_LOCK_SECURE ? 1 : 0) != 0 ? -1 : 0;
}

int tzbsp_xpu_restore(uint32_t row) {
  if (g_tzbsp_ac_mode_word != 0) return 0;
  if (row != kRestoreRow) return 0;
  for (uint32_t i = 0; i < kRestoreWidth && kXpuRestore28[i] != kNone; ++i) {
    const tzbsp_xpu_unit_entry* e = tzbsp_xpu_static_entry(kXpuRestore28[i]);
    if (e == nullptr) {
      if (i == 0) return -16;
      continue;
    }
    int rc = tzbsp_xpu_config(e);
    if (rc != 0) return rc;
  }
  return 0;
}

uint32_t tzbsp_xpu_find_for_range(uint64_t start, uint64_t end) {
  if (start >= kCoveredStart && end <= kCoveredEnd && start <= end) {
    return tzbsp_xpu_id_by_base(kCoveringBase);
  }
  return TZBSP_XPU_NONE;
}

uint32_t tzbsp_xpu_id_by_base(uint64_t base) {
  for (uint32_t i = 0; i < g_tzbsp_xpu_unit_count; ++i) {
    if (g_tzbsp_xpu_units[i].base == base) return g_tzbsp_xpu_units[i].id;
  }
  return TZBSP_XPU_NONE;
}

int tzbsp_xpu_set_vm_access(uint32_t unit, uint32_t vm, bool read, bool write) {
  if (unit > kMaxUnit || vm > 31) return -16;
  uint32_t perm[2] = {};
  if (tzbsp_xpu2_secure_vms(unit, perm) != 0) return -1;
  uint32_t shift = 2 * (vm % 16);
  perm[vm / 16] &= ~(3u << shift);
  perm[vm / 16] |= ((read ? 1u : 0u) | (write ? 2u : 0u)) << shift;
  return tzbsp_xpu2_set_secure_vms(unit, perm) != 0 ? -1 : 0;
}

bool tzbsp_smmu_client_check(uint64_t a, uint64_t b, uint64_t c, uint32_t client_type) {
  if (client_type == 1 || client_type == 19) return tzbsp_smmu_check(a, b, c, client_type);
  return true;
}

bool tzbsp_xpu_unit_configured(uint32_t unit) { return unit <= kMaxUnit && g_configured[unit]; }

int tzbsp_xpu_configure_ddr_units(void) {
  static const uint32_t kDdrUnits[] = {TZBSP_XPU_DDR0, TZBSP_XPU_DDR1};
  for (uint32_t id : kDdrUnits) {
    if (tzbsp_xpu_config(tzbsp_xpu_static_entry(id)) != 0) return -1;
  }
  return 0;
}

int tzbsp_vmidmt_init(void) {
  if (g_tzbsp_vmidmt_instance_count == 0) return -1;
  for (uint32_t i = 0; i < g_tzbsp_vmidmt_instance_count; ++i) {
    if (g_tzbsp_vmidmt_instances[i].enabled && tzbsp_vmidmt_config_instance(i) != 0) return -1;
  }
  for (uint32_t i = 0; i < g_tzbsp_vmidmt_stream_count; ++i) {
    const tzbsp_vmidmt_stream& s = g_tzbsp_vmidmt_streams[i];
    if (s.enabled && tzbsp_vmidmt_set_stream(s.instance, s.stream, s.vmid, s.attribute, 0) != 0) {
      return -1;
    }
  }
  static const char* const kNames[] = {"SPI VMIDMT ERR Client Sec", "SPI VMIDMT ERR Client Sec",
                                       "SPI VMIDMT ERR CFG Sec", "SPI VMIDMT ERR CFG Sec"};
  for (uintptr_t kind = 0; kind < 4; ++kind) {
    if (tzbsp_register_isr(230 + static_cast<uint32_t>(kind), kNames[kind], tzbsp_vmidmt_isr,
                           reinterpret_cast<void*>(kind), 1, true) != 0) {
      return -1;
    }
  }
  for (uint64_t reg : kVmidmtSummaryEnables) hwio_write32(reg, 0xffffffffu);
  return 0;
}

int tzbsp_vmidmt_config_instance(uint32_t index) {
  if (index >= g_tzbsp_vmidmt_instance_count) return -1;
  const tzbsp_vmidmt_instance& in = g_tzbsp_vmidmt_instances[index];
  if (tzbsp_vmidmt_configure(in.id) != 0) return -1;
  if (in.sids != nullptr && tzbsp_vmidmt_load_sids(in.id, in.sids, in.sid_count) != 0) return -1;
  if (tzbsp_vmidmt_set_error_report(in.id, 0, in.error_report) != 0 ||
      tzbsp_vmidmt_set_error_report(in.id, 1, in.error_report) != 0) {
    return -1;
  }
  return 0;
}

int tzbsp_vmidmt_set_stream(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t attribute,
                            uint32_t flag) {
  if (tzbsp_vmidmt_program_stream(instance, stream, vmid, attribute, attribute == 0xff,
                                  (flag & 1) != 0) != 0) {
    return -1;
  }
  if (tzbsp_vmidmt_bank_enable(instance, 0, false) != 0 ||
      tzbsp_vmidmt_bank_enable(instance, 1, false) != 0) {
    return -1;
  }
  return 0;
}

int tzbsp_vmidmt_restore(uint32_t row) {
  if (row != kRestoreRow) return 0;
  const uint32_t ids[] = {kVmidmtRestore28};
  for (uint32_t id : ids) {
    if (id == kForeignInstance) continue;
    uint32_t index = 0;
    if (instance_by_id(id, &index) == nullptr || tzbsp_vmidmt_config_instance(index) != 0) {
      return 0;
    }
    int rc = program_streams_of(id);
    if (rc != 0) return rc;
  }
  return 0;
}

void tzbsp_xpu_reset(void) {
  memset(g_configured, 0, sizeof(g_configured));
  g_table = nullptr;
  g_table_count = 0;
  g_tzbsp_ac_mode_word = 0;
  tzbsp_xpu_partition_reset();
}

}  // extern "C"
