#include "secure/kernel/platform.h"

#include <string.h>

#include "secure/access/ac_lock.h"
#include "secure/access/ac_range.h"
#include "secure/access/lmh.h"
#include "secure/access/xpu.h"
#include "secure/crypto/ce_keys.h"
#include "secure/crypto/prng.h"
#include "secure/crypto/secure_channel.h"
#include "secure/drivers/pmic.h"
#include "secure/drivers/spmi_bus.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/smc.h"
#include "secure/kernel/smem.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/watchdog.h"
#include "secure/monitor/mmu.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"
#include "secure/security/fuse_provision.h"
#include "secure/security/pil_scrub.h"
#include "secure/security/rot_transfer.h"
#include "secure/security/uie.h"

#ifndef TZBSP_IMAGE_LABEL
#define TZBSP_IMAGE_LABEL "secure_kernel"
#endif
#ifndef TZBSP_OEM_LABEL
#define TZBSP_OEM_LABEL ""
#endif

extern "C" {
uint8_t g_tzbsp_boot_complete;
uint8_t g_tzbsp_smmu_dump_enabled;
uint64_t g_tzbsp_smmu_dump_base;
uint32_t g_tzbsp_smmu_dump_candidates;
tzbsp_ddr_range g_tzbsp_ddr_ranges[2][5];
}

namespace {

constexpr uint64_t kUieExport = 0x862c0100;
constexpr uint64_t kDebugEnableReg = 0x004b2000;
constexpr uint64_t kErrorReg = 0x004ab000;
constexpr uint64_t kHoldReg = 0x0035f000;
constexpr uint64_t kDebugCtrlReg = 0x099e0020;
constexpr uint64_t kPimemWindowBase = 0x0b000000;
constexpr uint32_t kPimemMax = 0x00e00000;
constexpr uint64_t kMiB = 0x100000;
constexpr uint32_t kFiqStatus = 1u << 6;

const char kVersionConst[] = "TW_IMAGE_VERSION_STRING=" TZBSP_IMAGE_LABEL;
const char kOemConst[] = "OEM_IMAGE_VERSION_STRING=" TZBSP_OEM_LABEL;

uint32_t g_session_id;

// The record template of the image-version report: two spaces, ':', a space,
// zeros, ':' at byte 94, a space at byte 95, zeros.
uint8_t g_version_template[128];
bool g_template_ready;

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

int fail_step(uint32_t event, int rc) {
  log_event(event);
  tzbsp_power_domain_shutdown();
  return rc;
}

const char* after_equals(const char* s) {
  const char* eq = strchr(s, '=');
  return eq ? eq + 1 : s;
}

void barriers() {
  tzbsp_dsb();
  tzbsp_isb();
}

// Clears interrupt irq's pending state until this CPU's FIQ status reads 0.
void clear_fiq(uint32_t irq) {
  do {
    tzbsp_gic_clear_pending(irq);
    tzbsp_dsb();
  } while (sysreg_read(SYSREG_ISR_EL1) & kFiqStatus);
}

void record_pimem_syndrome() {
  uint32_t s[4];
  for (int i = 0; i < 4; ++i) s[i] = hwio_read32(TZBSP_PIMEM_SYNDROME0 + 4 * i);
  phys_write32(TZBSP_PIMEM_SYNDROME_RECORD, s[0] & 0x7f);
  phys_write32(TZBSP_PIMEM_SYNDROME_RECORD + 4, s[1]);
  phys_write32(TZBSP_PIMEM_SYNDROME_RECORD + 8, s[2]);
  phys_write32(TZBSP_PIMEM_SYNDROME_RECORD + 12, s[3] & 0x3fffffff);
}

// Event report of the session service: the message text's address and the
// service name's address. The session token itself is never logged.
void sid_report(const char* message) {
  static const char kName[] = "tzbsp_sid_protect_notify";
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", reinterpret_cast<uint64_t>(message),
            reinterpret_cast<uint64_t>(kName));
}

uint32_t read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint64_t read64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

}  // namespace

extern "C" {

void tzbsp_platform_reset(void) {
  g_tzbsp_boot_complete = 0;
  g_tzbsp_smmu_dump_enabled = 0;
  g_tzbsp_smmu_dump_base = 0;
  g_tzbsp_smmu_dump_candidates = 0;
  memset(g_tzbsp_ddr_ranges, 0, sizeof(g_tzbsp_ddr_ranges));
  g_session_id = 0;
  g_template_ready = false;
}

int tzbsp_platform_init(uint8_t debug) {
  tzbsp_pil_region_scrub();
  memset(tzbsp_notify_state(), 0, 128);
  tzbsp_abt_debug_init();
  tzbsp_icb_uarb_init();
  tzbsp_crash_dump_init();
  if (!tzbsp_debug_scratch_bit()) {
    void* p = phys_ptr(tzbsp_layout::kDiagScratch, 16);
    if (p != nullptr) memset(p, 0, 16);
  }
  tzbsp_dal_init();
  tzbsp_wdog_init();
  tzbsp_prng_config_once();
  int rc = tzbsp_vmidmt_init();
  if (rc != 0) return fail_step(0x0700007f, rc);
  tzbsp_debug_regs_init(debug);
  tzbsp_ac_startup_hook();
  rc = tzbsp_smmu_dump_region_init();
  if (rc != 0) return fail_step(0x07000083, rc);
  rc = tzbsp_bam_init();
  if (rc != 0) return fail_step(0x07000082, rc);
  rc = tzbsp_xpu_init();
  if (rc != 0) return fail_step(0x0700007e, rc);
  rc = tzbsp_fatal_noop_step();
  if (rc != 0) return fail_step(0x07000081, rc);
  int spmi = SpmiBus_Init();
  if (spmi != 0) log_event(0x0700002a);
  int pmic = tzbsp_pmic_dev_init();
  if (pmic != 0) log_event(0x0700002b);
  if (spmi != 0 || pmic != 0) return fail_step(0x07000080, spmi != 0 ? spmi : pmic);
  // The platform check of this chip always passes (event 0x07000084 otherwise).
  rc = tzbsp_secure_channel_init();
  if (rc != 0) return fail_step(0x07000086, rc);
  tzbsp_ice_keys_init(3);
  tzbsp_lmh_init();
  tzbsp_debug_ctrl_set();
  hwio_write32(kDebugEnableReg, tzbsp_is_debug_allowed() ? 1 : 0);
  tzbsp_power_domain_shutdown();
  return 0;
}

int tzbsp_smmu_dump_region_init(void) {
  uint8_t state[8] = {};
  if (tz_get_secure_state(state, sizeof(state)) != 0) goto fail;
  if ((state[0] & 4) == 0) {
    g_tzbsp_smmu_dump_enabled = 0;
  } else {
    g_tzbsp_smmu_dump_enabled = 1;
    if (g_tzbsp_smmu_dump_base == 0) {
      uint32_t size = 0;
      uint8_t* t = static_cast<uint8_t*>(smem_get_item(TZBSP_SMEM_RAM_PARTITIONS, &size));
      if (t == nullptr || size < 0x18 || read32(t) != TZBSP_RAM_PART_MAGIC0 ||
          read32(t + 4) != TZBSP_RAM_PART_MAGIC1 || read32(t + 8) < 2) {
        goto fail;
      }
      g_tzbsp_smmu_dump_candidates = 0;
      uint32_t count = read32(t + 0x10);
      if (count == 0) {
        g_tzbsp_smmu_dump_base = 0;
        goto fail;
      }
      if (count > 32) count = 32;
      if (uint64_t{0x18} + uint64_t{count} * 72 > size) count = (size - 0x18) / 72;
      uint64_t best = 0;
      uint8_t* chosen = nullptr;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = t + 0x18 + i * 72;
        uint64_t avail = read64(e + 0x40);
        if (read32(e + 0x24) != 14 || read32(e + 0x2c) != 1 || avail < kMiB) continue;
        ++g_tzbsp_smmu_dump_candidates;
        uint64_t candidate = read64(e + 0x10) + avail - kMiB;
        if (chosen == nullptr || candidate > best) {
          best = candidate;
          chosen = e;
        }
      }
      g_tzbsp_smmu_dump_base = chosen ? best : 0;
      if (chosen == nullptr) goto fail;
      uint64_t avail = read64(chosen + 0x40) - kMiB;
      memcpy(chosen + 0x40, &avail, 8);
    }
  }
  if (tzbsp_smmu_init() != 0) goto fail;
  return 0;
fail:
  log_event(0x07000035);
  return -1;
}

void tzbsp_platform_final_init(void) {
  g_tzbsp_boot_complete = 1;
  tzbsp_fuse_state_init();
  if (tzbsp_rot_transfer_init() != 0) log_event(0x0800002e);
  if (tzbsp_boot_rollback_check() != 0) log_event(0x07000078);
  if (!tzbsp_debug_scratch_bit()) tzbsp_fuse_provision_init();
  if (tzbsp_image_version_report(1) != 0) log_event(0x070000a0);
}

int tzbsp_platform_warm_init(void) {
  tzbsp_wdog_bark_target(false);
  tzbsp_debug_ctrl_set();
  tzbsp_lmh_cpu_init();
  return 0;
}

int tzbsp_platform_collapse_abort(uint32_t mode) {
  if (mode != 2) return 0;
  bool pending_d = (hwio_read32(0x099d2038) & 2) && !(hwio_read32(0x099d2030) & 2);
  bool pending_a = (hwio_read32(0x099a2038) & 2) && !(hwio_read32(0x099a2030) & 2);
  if (pending_d || pending_a) return 1;
  hwio_write32(kDebugCtrlReg, hwio_read32(kDebugCtrlReg) & 1);
  return 0;
}

int tzbsp_platform_pre_wait(uint32_t type, uint64_t value) {
  (void)value;
  if (type == 1) {
    tzbsp_dcache_clean_sw(TZBSP_TO_LOUIS_1);
  } else if (type == 2) {
    tzbsp_spin_lock(&g_tzbsp_mon.global_lock);
    tzbsp_dcache_clean_sw(TZBSP_TO_LOC);
    tzbsp_spin_unlock(&g_tzbsp_mon.global_lock);
  }
  return 1;
}

// Releases the monitor's global lock and this CPU's cluster lock when this
// CPU holds them (another CPU's hold is left alone).
void tzbsp_release_power_locks(void) {
  if (tzbsp_spin_lock_held(&g_tzbsp_mon.global_lock)) {
    tzbsp_spin_unlock(&g_tzbsp_mon.global_lock);
  }
  tzbsp_spin_lock_t& cluster = g_tzbsp_mon.cluster_lock[tzbsp_cur_cluster_num()];
  if (tzbsp_spin_lock_held(&cluster)) tzbsp_spin_unlock(&cluster);
}

void tzbsp_platform_error(uint64_t value) {
  (void)value;
  hwio_write32(kErrorReg, 0);
  tzbsp_loop_forever();
}

int tzbsp_pimem_config(uint8_t type, uint32_t size) {
  if (type == 2 || (type == 3 && size == 0)) {
    if (size != 0) goto bad;
    hwio_write32(tzbsp_pimem_size_word(type), 0);
    barriers();
    return 0;
  }
  if (type != 1) goto bad;
  {
    uint64_t size_word = tzbsp_pimem_size_word(1);
    uint32_t cur = hwio_read32(size_word) & TZBSP_PIMEM_FIELD;
    bool fresh = cur == 0;
    if (fresh) {
      if (size > kPimemMax) {
        log_event(0x0700012f);
        return -15;
      }
      uint32_t line = 4u << ((sysreg_read(SYSREG_CTR_EL0) >> 16) & 0xf);
      if (size % line != 0) {
        log_event(0x07000130);
        return -16;
      }
      hwio_write32(TZBSP_PIMEM_CTRL_WORD, 7);
      hwio_write32(size_word, size);
      barriers();
      if ((hwio_read32(size_word) & TZBSP_PIMEM_FIELD) != size) {
        log_event(0x07000133);
        hwio_write32(size_word, 0);
        barriers();
        return -1;
      }
    } else {
      if (cur < kPimemMax) log_event(0x0700013d);
      if (size > cur) {
        log_event(0x0700012f);
        return -15;
      }
      if (size < cur) {
        log_event(0x0700013e);
        hwio_write32(size_word, size);
        barriers();
      }
    }
    if (size == 0) return 0;
    uint64_t window = kPimemWindowBase + (hwio_read32(TZBSP_PIMEM_BASE_WORD) & TZBSP_PIMEM_FIELD) +
                      ((hwio_read32(size_word) & TZBSP_PIMEM_FIELD) - uint64_t{size});
    if (tzbsp_mmu_remap(window, window, size / 1024, 0x9045) != 0) {
      log_event(0x0700012c);
      return -1;
    }
    if (fresh) {
      for (uint64_t off = 0; off < size; off += 0x1000) {
        void* page = phys_ptr(window + off, 0x1000);
        if (page != nullptr) memset(page, 0, 0x1000);
      }
      tzbsp_dcache_flush_region(reinterpret_cast<const void*>(window), size);
    }
    return tzbsp_mmu_remap(0x86300000, 0x86300000, 0x4400, 0x800);
  }
bad:
  log_event(0x0700012e);
  return -16;
}

int tzbsp_pimem_available(void) { return 1; }

uint32_t tzbsp_sid_session_id(void) { return g_session_id; }

int tzbsp_ddr_range_class(uint64_t start, uint64_t end) {
  if (end < start || end >= (uint64_t{1} << 33)) return 0;
  for (int group = 0; group < 2; ++group) {
    for (int i = 0; i < 2; ++i) {
      const tzbsp_ddr_range& r = g_tzbsp_ddr_ranges[group][i];
      if (r.base <= start && r.base + r.size >= end) return r.flag != 0 ? 3 : group + 1;
    }
  }
  return 0;
}

int tzbsp_get_subsys_region(uint32_t index, uint64_t* base, uint64_t* size) {
  if (base) *base = 0;
  if (size) *size = 0;
  uint64_t table = tzbsp_region_table_addr();
  const uint8_t* e =
      table ? static_cast<const uint8_t*>(phys_ptr(table + index * 16, 16)) : nullptr;
  if (index > 13 || e == nullptr || base == nullptr || size == nullptr) return -1;
  *base = read64(e);
  *size = read64(e + 8);
  return 0;
}

int tzbsp_pil_export_uie_value(void) {
  // Zeroed first: a failed key read hands over 16 zero bytes.
  uint8_t value[16];
  memset(value, 0, sizeof(value));
  tzbsp_uie_get_key(value, sizeof(value));
  // The slot is secure memory (start-up gives its page to the peripheral
  // VMs); should the normal world hold it, the device key stays here.
  void* out = phys_ptr(kUieExport, sizeof(value));
  if (out != nullptr && !tzbsp_is_ns_range(kUieExport, sizeof(value))) {
    memcpy(out, value, sizeof(value));
  }
  tzbsp_mon_memset(value, 0xff, sizeof(value));
  tzbsp_set_region_table_addr();
  return 0;
}

int tzbsp_image_version_report(uint32_t index) {
  uint32_t size = 0;
  uint8_t* table = static_cast<uint8_t*>(smem_get_item(TZBSP_SMEM_IMAGE_VERSIONS, &size));
  if (table == nullptr || size != 4096 || index > 31) return -1;
  uint8_t* t = g_version_template;
  if (!g_template_ready) {
    memset(t, 0, sizeof(g_version_template));
    memcpy(t, "  : ", 4);
    t[94] = ':';
    t[95] = ' ';
    g_template_ready = true;
  }
  t[0] = static_cast<uint8_t>(((index / 10) % 10) | 0x30);
  t[1] = static_cast<uint8_t>((index % 10) | 0x30);
  tzbsp_strlcpy(reinterpret_cast<char*>(t + 3), after_equals(kVersionConst), 92);
  tzbsp_strlcpy(reinterpret_cast<char*>(t + 96), after_equals(kOemConst), 32);
  memcpy(table + index * 128, t, 128);
  return 0;
}

int tzbsp_platform_feature_query(void) { return 1; }
int tzbsp_shared_access_begin(void) { return 0; }
int tzbsp_shared_access_end(void) { return 0; }

int tzbsp_platform_hold_query(uint32_t client) { return client == 5 ? 1 : 0; }

int tzbsp_platform_hold_set(uint32_t client) {
  if (client != 5) return 0;
  hwio_read32(kHoldReg);
  hwio_write32(kHoldReg, 1);
  return 1;
}

int tzbsp_platform_hold_clear(uint32_t client) {
  if (client != 5) return 0;
  hwio_read32(kHoldReg);
  hwio_write32(kHoldReg, 0);
  return 1;
}

void tzbsp_debug_ctrl_set(void) {
  hwio_write32(kDebugCtrlReg, (hwio_read32(kDebugCtrlReg) & 1) | 2);
}

int tzbsp_ssd_buffer_relocate(tzbsp_named_buffer* record) {
  if (record == nullptr) return -1;
  uint32_t n = record->length;
  if (n > TZBSP_SSD_AREA_SIZE) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{0x000004a6});
    return -1;
  }
  void* dst = phys_ptr(TZBSP_SSD_AREA, TZBSP_SSD_AREA_SIZE);
  const void* src = n ? phys_ptr(record->buffer, n) : nullptr;
  if (dst == nullptr || (n != 0 && src == nullptr)) return -1;
  memmove(dst, src ? src : dst, n);
  record->buffer = TZBSP_SSD_AREA;
  record->capacity = n;
  tzbsp_strlcpy(record->name, "SSD", sizeof(record->name));
  record->in_use = 1;
  return 0;
}

void* tzbsp_pimem_nonfatal_isr(void* context) {
  (void)context;
  record_pimem_syndrome();
  clear_fiq(357);
  return nullptr;
}

void* tzbsp_pimem_fatal_isr(void* context) {
  (void)context;
  record_pimem_syndrome();
  // The system is left to the watchdog.
  for (volatile uint64_t i = 0; i != ~uint64_t{0}; i = i + 1) {
  }
  return nullptr;
}

int tzbsp_mem_restore_smc(uint64_t value, uint64_t unused, uint64_t* results) {
  (void)unused;
  (void)results;
  if (value != 28) return -4;
  if (tzbsp_power_domain_enable(4) != 0) {
    log_event(0x07000057);
    return -1;
  }
  int rc = tzbsp_vmidmt_restore(28);
  if (rc == 0) rc = tzbsp_xpu_restore(28);
  if (rc == 0) rc = tzbsp_bam_restore();
  if (rc == 0) rc = tzbsp_blsp_restore_locks();
  if (rc != 0) return rc;
  if (tzbsp_power_domain_disable(4) != 0) {
    log_event(0x07000058);
    return -1;
  }
  return 0;
}

int tzbsp_mem_protect_query_smc(uint64_t unused, uint64_t* results) {
  (void)unused;
  if (results == nullptr) {
    log_event(0x07000036);
    return -18;
  }
  results[0] = results[1] = results[2] = 0;
  return 0;
}

// Takes the range from the normal world, clears it and gives it back: the
// unlock releases the lock slot, so repeated calls never use the slots up.
int tzbsp_mem_clear_range_smc(uint64_t address, uint64_t length, uint64_t unused,
                              uint64_t* results) {
  (void)unused;
  (void)results;
  address &= 0xffffffffu;
  length &= 0xffffffffu;
  if (!tzbsp_is_ns_range(address, length)) {
    log_event(0x07000037);
    return -18;
  }
  uint32_t len = static_cast<uint32_t>(length);
  if (tzbsp_protect_range(address, len, TZBSP_AC_CLIENT_MEM_CLEAR, 1, 0) != 0) {
    log_event(0x07000038);
    return -1;
  }
  void* p = phys_ptr(address, length);
  if (p != nullptr) memset(p, 0, length);
  if (tzbsp_protect_range(address, len, TZBSP_AC_CLIENT_MEM_CLEAR, 0, 0) != 0) {
    log_event(0x07000038);
    return -1;
  }
  return 0;
}

int tzbsp_sid_protect_notify(uint64_t kind, uint64_t buffer, uint64_t length, uint64_t command,
                             uint64_t* results) {
  (void)buffer;
  (void)length;
  (void)results;
  static const char kInvalid[] = "%s: Invalid parameters";
  static const char kAlreadyOpen[] = "%s: session is already open";
  static const char kRandomFailed[] = "%s: tzbsp_prng_getdata failed";
  static const char kNotOpen[] = "%s: no session is open";
  kind &= 0xffffffffu;
  command &= 0xffffffffu;
  if (kind != 10 || (command != 13 && command != 3)) {
    sid_report(kInvalid);
    return TZBSP_SMC_ERR_NO_BLOCK;
  }
  if (command == 13) {
    if (g_session_id != 0) {
      sid_report(kAlreadyOpen);
      return TZBSP_SMC_ERR_NO_BLOCK;
    }
    uint32_t id = 0;
    if (tzbsp_prng_getdata(reinterpret_cast<uint8_t*>(&id), 4) < 4 || id == 0) {
      sid_report(kRandomFailed);
      return TZBSP_SMC_ERR_NO_BLOCK;
    }
    g_session_id = id;
    return 0;
  }
  if (g_session_id == 0) {
    sid_report(kNotOpen);
    return TZBSP_SMC_ERR_NO_BLOCK;
  }
  g_session_id = 0;
  return 0;
}

int tzbsp_cache_maint_ns_smc(uint64_t a, uint64_t b, uint64_t address, uint64_t length,
                             uint64_t* results) {
  (void)a;
  (void)b;
  (void)results;
  if (address == 0) {
    log_event(0x07000039);
    return -18;
  }
  if (tzbsp_secboot_is_enabled(1)) {
    log_event(0x0700003a);
    return -4;
  }
  length &= 0xffffffffu;
  if (!tzbsp_is_ns_range(address, length)) {
    log_event(0x0700003b);
    return -18;
  }
  tzbsp_dcache_inval_region(reinterpret_cast<const void*>(address), length);
  tzbsp_dcache_flush_region(reinterpret_cast<const void*>(address), length);
  return 0;
}

int tzbsp_get_boot_state_smc(uint64_t* results) {
  if (results == nullptr) {
    log_event(0x0700003e);
    return -18;
  }
  results[0] = tzbsp_boot_state_flag() ? 1 : 0;
  results[1] = results[2] = 0;
  return 0;
}

int tzbsp_get_security_flags_smc(uint64_t* results) {
  if (results == nullptr) {
    log_event(0x0700003d);
    return -18;
  }
  bool open = !tzbsp_secboot_is_enabled(1) || tzbsp_boot_debug_allowed() ||
              tzbsp_boot_state_flag() || tzbsp_debug_policy_allows(1);
  results[0] = open ? 1 : 0;
  results[1] = tzbsp_debug_scratch_bit() ? 1 : 0;
  results[2] = 0;
  return 0;
}

int tzbsp_halt_smc(uint64_t value, uint64_t* results) {
  (void)value;
  (void)results;
  if (!tzbsp_crash_dump_allowed()) return 0;
  tzbsp_int_disable(TZBSP_DAIF_AIF);
  tzbsp_loop_forever();
}

int tzbsp_debug_policy_read_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  (void)results;
  uint64_t policy = 0;
  const uint8_t* data = nullptr;
  if (tzbsp_get_debug_policy_entry(&policy) == 1 && policy != 0) {
    data = static_cast<const uint8_t*>(phys_ptr(policy, TZBSP_DEBUG_POLICY_SIZE));
  }
  if (data == nullptr || memcmp(data, "DBGP", 4) != 0) return -2;
  if (length < TZBSP_DEBUG_POLICY_SIZE) return -16;
  if (!tzbsp_is_ns_range(buffer, length)) return -18;
  void* out = phys_ptr(buffer, TZBSP_DEBUG_POLICY_SIZE);
  if (out == nullptr) return -18;
  memcpy(out, data, TZBSP_DEBUG_POLICY_SIZE);
  return 0;
}

// Fuse rows are programmed only during cold boot; by the time the normal
// world can call, the boot-complete flag is set and the request is refused.
int tzbsp_fuse_program_row_smc(uint64_t row, uint64_t buffer, uint64_t length, uint64_t unused,
                               uint64_t* results) {
  (void)row;
  (void)unused;
  if (results == nullptr) return -18;
  if (buffer == 0) return -16;
  if (!tzbsp_is_ns_range(buffer, length)) return -18;
  tzbsp_dcache_inval_region(reinterpret_cast<const void*>(buffer), length);
  results[0] = static_cast<uint64_t>(int64_t{-2});
  results[1] = results[2] = 0;
  return -2;
}

int tzbsp_platform_refused_1(uint64_t a0, uint64_t* results) {
  (void)a0;
  (void)results;
  return -4;
}
int tzbsp_platform_refused_2(uint64_t a0, uint64_t a1, uint64_t* results) {
  (void)a1;
  return tzbsp_platform_refused_1(a0, results);
}
int tzbsp_platform_refused_3(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t* results) {
  (void)a1;
  (void)a2;
  return tzbsp_platform_refused_1(a0, results);
}
int tzbsp_platform_refused_4(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                             uint64_t* results) {
  (void)a1;
  (void)a2;
  (void)a3;
  return tzbsp_platform_refused_1(a0, results);
}
int tzbsp_platform_refused_6(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                             uint64_t a5, uint64_t* results) {
  (void)a1;
  (void)a2;
  (void)a3;
  (void)a4;
  (void)a5;
  return tzbsp_platform_refused_1(a0, results);
}

int tzbsp_platform_query_e02(uint64_t* results) { return results == nullptr ? -18 : -4; }

int tzbsp_platform_query_e03(uint64_t value, uint64_t* results) {
  (void)value;
  if (results == nullptr) {
    log_event(0x07000055);
    return -18;
  }
  return -4;
}

}  // extern "C"
