// Ownership of the serial engines (blsp.h).
#include "secure/drivers/blsp.h"

#include "secure/access/xpu.h"
#include "secure/drivers/bam.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

extern "C" {
// Programs who may use each serial core into three places: the core's resource group, its GPIOs'
// groups and its two BAM pipes. Start-up loads g_tzbsp_blsp_cfg from blob 1 and then walks the
// peripheral cores' access lists; the restore walks the indices after them, and the system call
// changes a single core. They share the same lock functions, which take group starts, BAM bases
// and stream-id starts from that configuration, so it must be loaded first. g_tzbsp_blsp_reserved
// carries reservations from the access lists to the system call, which refuses those cores.
tzbsp_blsp_config g_tzbsp_blsp_cfg;
uint32_t g_tzbsp_blsp_reserved[2 * TZBSP_BLSP_DEVICES];
}

namespace {

constexpr uint32_t kEmpty = 0xff;
constexpr uint32_t kReserved = 0xf;
constexpr uint32_t kMaxGpios = 15;
constexpr int kNoDevice = 0x13;

// The configuration's properties, in the order they are read.
constexpr const char* kProps[16] = {
    "PERIPH_BLSP1KWP_RG_INDEX_START",
    "PERIPH_BLSP2KWP_RG_INDEX_START",
    "PERIPH_BLSP1UART_RG_INDEX_START",
    "PERIPH_BLSP2UART_RG_INDEX_START",
    "SSC_BLSPKWP_RG_INDEX_START",
    "SSC_BLSPUART_RG_INDEX_START",
    "PERIPH_GPIO_RG_INDEX_START",
    "NUM_PERIPH_BLSP_CORES",
    "NUM_BLSP_MINICORES",
    "NUM_SSC_MINICORES",
    "PERIPH_SS_BLSP1_BLSP_BAM BASE",
    "PERIPH_SS_BLSP2_BLSP_BAM BASE",
    "SSC_BLSP_BLSP_BAM BASE",
    "PERIPH_SS_BLSP1_BAMPIPE_SID_INDEX_START",
    "PERIPH_SS_BLSP2_BAMPIPE_SID_INDEX_START",
    "SSC_BLSP_BAMPIPE_SID_INDEX_START",
};
// Checks the count only. The order of kProps must also follow the struct's fields, because
// field(i) stores property i by position.
static_assert(sizeof(tzbsp_blsp_config) == sizeof(kProps) / sizeof(kProps[0]) * 4,
              "one field per property");

// The position is the device index, from which block and core are derived by dividing by 6, so
// both tables must keep this order.
constexpr const char* kKwpDevices[TZBSP_BLSP_DEVICES] = {
    "/dev/buses/kwp/blsp1_kwp0", "/dev/buses/kwp/blsp1_kwp1", "/dev/buses/kwp/blsp1_kwp2",
    "/dev/buses/kwp/blsp1_kwp3", "/dev/buses/kwp/blsp1_kwp4", "/dev/buses/kwp/blsp1_kwp5",
    "/dev/buses/kwp/blsp2_kwp0", "/dev/buses/kwp/blsp2_kwp1", "/dev/buses/kwp/blsp2_kwp2",
    "/dev/buses/kwp/blsp2_kwp3", "/dev/buses/kwp/blsp2_kwp4", "/dev/buses/kwp/blsp2_kwp5",
    "/dev/buses/kwp/ssc_kwp0",   "/dev/buses/kwp/ssc_kwp1",   "/dev/buses/kwp/ssc_kwp2",
};
constexpr const char* kUartDevices[TZBSP_BLSP_DEVICES] = {
    "/dev/buses/uart/blsp1_uart0", "/dev/buses/uart/blsp1_uart1", "/dev/buses/uart/blsp1_uart2",
    "/dev/buses/uart/blsp1_uart3", "/dev/buses/uart/blsp1_uart4", "/dev/buses/uart/blsp1_uart5",
    "/dev/buses/uart/blsp2_uart0", "/dev/buses/uart/blsp2_uart1", "/dev/buses/uart/blsp2_uart2",
    "/dev/buses/uart/blsp2_uart3", "/dev/buses/uart/blsp2_uart4", "/dev/buses/uart/blsp2_uart5",
    "/dev/buses/uart/ssc_uart0",   "/dev/buses/uart/ssc_uart1",   "/dev/buses/uart/ssc_uart2",
};

uint32_t* field(uint32_t i) { return reinterpret_cast<uint32_t*>(&g_tzbsp_blsp_cfg) + i; }

// The device of a core in blob 1, when present.
bool device(uint32_t index, uint32_t kind, tzbsp_devcfg_handle* out) {
  const char* name = kind == 0 ? kKwpDevices[index] : kUartDevices[index];
  return tzbsp_devcfg_get_handle_from(name, out, 1) == 0;
}

// A byte-list property: its bytes and count, or count 0 when absent.
const uint8_t* byte_list(const tzbsp_devcfg_handle* h, const char* name, uint32_t* count) {
  *count = 0;
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(h, name, 0, &p) != 0 || p.type != TZBSP_DEVCFG_REPORT_BYTES ||
      p.length <= 1) {
    return nullptr;
  }
  // A byte sequence reports its count plus one.
  const auto* bytes = static_cast<const uint8_t*>(phys_ptr(p.value, p.length - 1));
  // The count stays 0 unless the bytes could be reached, so callers that loop up to it never read
  // through a null pointer.
  if (bytes != nullptr) *count = p.length - 1;
  return bytes;
}

// The GPIOs of a core: none when the list is longer than 15.
const uint8_t* gpio_range(const tzbsp_devcfg_handle* h, uint32_t* count) {
  const uint8_t* g = byte_list(h, "GPIO range", count);
  // The pointer is still returned, so callers must go by the count.
  if (*count > kMaxGpios) *count = 0;
  return g;
}

// Tries every GPIO. The result passed in survives when all locks succeed; otherwise the last
// failure replaces it.
int lock_gpios(const tzbsp_devcfg_handle* h, uint32_t block, uint32_t mode, int result) {
  uint32_t n = 0;
  const uint8_t* gpios = gpio_range(h, &n);
  for (uint32_t g = 0; g < n; ++g) {
    const int rc = tzbsp_gpio_lock(block, gpios[g], mode);
    if (rc != 0) result = rc;
  }
  return result;
}

// The record for a lock mode: a core's mode 0x10 opens it to VMID 0.
tzbsp_xpu_rg_record range_record(uint32_t index, uint32_t mode, bool core) {
  const auto rg = static_cast<uint16_t>(index);
  // Modes 4 and 8 name no VMIDs. In mode 0x10 the last two fields are VMID bit masks, so 1 means
  // VMID 0.
  if (mode != 0x10) return {rg, 0, 0, 0};
  return core ? tzbsp_xpu_rg_record{rg, 0x400, 1, 1} : tzbsp_xpu_rg_record{rg, 0x400, 0, 0};
}

// Applies the access lists of the devices from first to 14; the last
// failure, else 0.
int apply_range(uint32_t first) {
  int result = 0;
  for (uint32_t i = first; i < TZBSP_BLSP_DEVICES; ++i) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
      tzbsp_devcfg_handle h;
      if (!device(i, kind, &h)) continue;
      const int rc = tzbsp_blsp_apply_access_list(i, &h, kind);
      if (rc != 0) result = rc;
    }
  }
  return result;
}

}  // namespace

extern "C" {

// Entries such as 0, 3, 5 and 6 share mode 0x10 here; tzbsp_kwp_bam_lock still tells 5 and 6 apart
// when it picks the pipes' owner.
uint32_t tzbsp_blsp_lock_mode(uint32_t entry) {
  if (entry == 1) return 8;
  if (entry == kReserved) return 4;
  return 0x10;
}

int tzbsp_kwp_lock(uint32_t block, uint32_t core, uint32_t kind, uint32_t mode) {
  const tzbsp_blsp_config& c = g_tzbsp_blsp_cfg;
  uint32_t unit, start;
  switch (block) {
    case 1:
      unit = TZBSP_BLSP1_XPU;
      start = kind == 0 ? c.blsp1_kwp_rg : c.blsp1_uart_rg;
      break;
    case 2:
      unit = TZBSP_BLSP2_XPU;
      start = kind == 0 ? c.blsp2_kwp_rg : c.blsp2_uart_rg;
      break;
    case 3:
      unit = TZBSP_SSC_XPU;
      start = kind == 0 ? c.ssc_kwp_rg : c.ssc_uart_rg;
      break;
    default:
      // An error result here, not the lock mode of the same value.
      return 0x10;
  }
  // With a group start of 12, core 2 is resource group 14.
  const tzbsp_xpu_rg_record r = range_record(start + core, mode, true);
  const int rc = tzbsp_xpu_lock_range(unit, &r, mode);
  if (rc != 0) tzbsp_log(TZBSP_LOG_ERROR, "tzbsp_kwp_lock(), ret: %08x", static_cast<uint64_t>(rc));
  return rc;
}

int tzbsp_gpio_lock(uint32_t block, uint32_t gpio, uint32_t mode) {
  if (block == 3) return 0;  // the sensor block's GPIOs are not locked
  if (block != 1 && block != 2) return 0x10;
  const tzbsp_xpu_rg_record r = range_record(g_tzbsp_blsp_cfg.gpio_rg + gpio, mode, false);
  const int rc = tzbsp_xpu_lock_range(TZBSP_GPIO_XPU, &r, mode);
  if (rc != 0)
    tzbsp_log(TZBSP_LOG_ERROR, "tzbsp_gpio_lock(), ret: %08x", static_cast<uint64_t>(rc));
  return rc;
}

// Turns the entry into a VMID and execution environment, then assigns the core's two adjacent
// pipes. An unknown block counts as success, unlike in tzbsp_kwp_lock.
int tzbsp_kwp_bam_lock(uint32_t block, uint32_t core, uint32_t kind, uint32_t entry) {
  if (block < 1 || block > 3) return 0;
  const bool ssc = block == 3;
  uint32_t vmid, ee;
  switch (entry) {
    case 1:
      vmid = 2;
      ee = ssc ? 2 : 3;
      break;
    case 5:
      // Entry 5 exists on the sensor block only and 0xf on the peripheral blocks only; elsewhere
      // both are refused before any pipe is touched.
      if (!ssc) return 4;
      vmid = 11;
      ee = 3;
      break;
    case 6:
      vmid = 5;
      ee = 1;
      break;
    case kReserved:
      if (ssc) return 4;
      vmid = 4;
      ee = 2;
      break;
    default:
      vmid = 3;
      ee = 0;
      break;
  }
  const tzbsp_blsp_config& c = g_tzbsp_blsp_cfg;
  uint64_t base;
  uint32_t pipe, sid0, sid1;
  if (ssc) {
    // UART pairs come first, KWP pairs after them: with 3 cores, KWP core 1 gets pipes 2 + 6 = 8
    // and 9. Both share one stream id, here ssc_sid + 4.
    pipe = 2 * core + (kind == 0 ? 2 * c.ssc_cores : 0);
    sid0 = sid1 = c.ssc_sid + core + (kind == 0 ? c.ssc_cores : 0);
    base = c.ssc_bam;
  } else {
    pipe = 2 * core + (kind == 0 ? 2 * c.cores : 0);
    const uint32_t start = block == 1 ? c.blsp1_sid : c.blsp2_sid;
    // Here each pipe has its own stream id: with a start of 0x100, pipes 12 and 13 use 0x10c and
    // 0x10d.
    sid0 = start + pipe;
    sid1 = start + pipe + 1;
    base = block == 1 ? c.blsp1_bam : c.blsp2_bam;
  }
  // The second pipe is tried even when the first fails; the first failure is the one returned.
  const int first = bam_pipe_assign(base, pipe, vmid, ee, sid0);
  const int second = bam_pipe_assign(base, pipe + 1, vmid, ee, sid1);
  return first != 0 ? first : second;
}

// Works through all slots despite failures and returns the last one. Later entries reprogram the
// same core: a list of 1 then 3 leaves the core open, while its GPIOs and pipes stay as entry 1
// set them.
int tzbsp_blsp_apply_access_list(uint32_t index, const tzbsp_devcfg_handle* handle, uint32_t kind) {
  if (handle == nullptr || index >= TZBSP_BLSP_DEVICES) return 0;
  uint32_t n = 0;
  const uint8_t* entries = byte_list(handle, "RW_ACCESS_LIST", &n);
  const uint32_t block = index / 6 + 1, core = index % 6;
  int result = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t entry = entries[j];
    if (entry == kEmpty) continue;
    const uint32_t mode = tzbsp_blsp_lock_mode(entry);
    int rc = tzbsp_kwp_lock(block, core, kind, mode);
    if (rc != 0) result = rc;
    // The configuration leaves GPIOs of open cores as they are.
    if (mode != 0x10) result = lock_gpios(handle, block, mode, result);
    // Only the first slot decides the pipes' owner; if it is empty, the pipes are not assigned.
    if (j == 0) {
      rc = tzbsp_kwp_bam_lock(block, core, kind, entry);
      if (rc != 0) result = rc;
    }
    // UART device 7 lands at 15 + 7 = 22, the number the system call uses for it.
    if (mode == 4) g_tzbsp_blsp_reserved[kind * TZBSP_BLSP_DEVICES + index] |= 1;
  }
  return result;
}

int tzbsp_blsp_init(void) {
  tzbsp_devcfg_handle h;
  if (tzbsp_devcfg_get_handle_from("BLSP_GLOBAL_PROP", &h, 1) != 0) return kNoDevice;
  // The cores' pipes are assigned through the BAM driver.
  bam_driver_start();
  for (uint32_t i = 0; i < 16; ++i) {
    tzbsp_devcfg_prop p;
    // An absent property leaves its field unchanged, which is 0 after power-on.
    if (tzbsp_devcfg_get_prop(&h, kProps[i], 0, &p) == 0)
      *field(i) = static_cast<uint32_t>(p.value);
  }
  // The 64-bit product cannot wrap. Two blocks of 6 cores give indices 0 to 11 and leave 12 to 14
  // for the restore.
  const uint64_t n = uint64_t{g_tzbsp_blsp_cfg.cores} * g_tzbsp_blsp_cfg.blocks;
  for (uint32_t i = 0; i < n && i < TZBSP_BLSP_DEVICES; ++i) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
      tzbsp_devcfg_handle d;
      if (!device(i, kind, &d)) continue;
      const int rc = tzbsp_blsp_apply_access_list(i, &d, kind);
      // Stops at the first failing core, where apply_range would carry on.
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int tzbsp_blsp_restore_locks(void) {
  // Zero starts mean the configuration was not loaded, and locking from them would hit unrelated
  // resource groups.
  if (g_tzbsp_blsp_cfg.ssc_kwp_rg == 0 || g_tzbsp_blsp_cfg.ssc_uart_rg == 0) return 3;
  const uint64_t n = uint64_t{g_tzbsp_blsp_cfg.blocks} * g_tzbsp_blsp_cfg.cores;
  if (n > 14) return 0;
  return apply_range(static_cast<uint32_t>(n));
}

int tzbsp_app_kwp_gpio_lock(uint32_t index, uint32_t entry) {
  // The range test must come first, as it guards the array access.
  if (index >= 2 * TZBSP_BLSP_DEVICES || (g_tzbsp_blsp_reserved[index] & 1) != 0) return 4;
  const uint32_t kind = index >= TZBSP_BLSP_DEVICES ? 1 : 0;
  const uint32_t number = index - kind * TZBSP_BLSP_DEVICES;
  const uint32_t block = number / 6 + 1, core = number % 6;
  const uint32_t mode = tzbsp_blsp_lock_mode(entry);
  const int r1 = tzbsp_kwp_lock(block, core, kind, mode);
  const int r2 = tzbsp_kwp_bam_lock(block, core, kind, entry);
  // The pipes' failure outranks the core's, and a failing GPIO lock below replaces either.
  int result = r2 != 0 ? r2 : r1;
  tzbsp_devcfg_handle h;
  // The core and pipes are already programmed by now, so this result does not mean that nothing
  // changed.
  if (!device(number, kind, &h)) return kNoDevice;
  // Unlike the configuration, a taken or released core's GPIOs follow it in
  // every mode.
  return lock_gpios(&h, block, mode, result);
}

int tzbsp_smc_success_stub(uint64_t a, uint64_t b, uint64_t* results) {
  (void)a;
  (void)b;
  (void)results;
  return 0;
}

void tzbsp_blsp_reset(void) {
  g_tzbsp_blsp_cfg = {};
  // Nothing else clears a reservation.
  for (uint32_t& r : g_tzbsp_blsp_reserved) r = 0;
}

}  // extern "C"
