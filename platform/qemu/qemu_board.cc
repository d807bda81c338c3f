// The QEMU virt board behind the seams: device registers of the board
// itself go to the bus, the chip's blocks the kernel drives to the shared
// device models (random numbers, inline and block crypto engines, protection
// units, clocks, the RPM, the PMIC arbiter and its PMICs, the memory
// controller's address decoders), every other chip
// register to a small register store that reads back what was written; physical memory is
// mapped one to one. Also the secure console, the fatal halt and the
// monitor's target description.
#include <stdint.h>

#include "platform/qemu/qemu_board.h"

#include "platform/devices/access_units.h"
#include "platform/devices/bam_dma_device.h"
#include "platform/devices/bimc_device.h"
#include "platform/devices/ce_device.h"
#include "platform/devices/clock_device.h"
#include "platform/devices/ice_device.h"
#include "platform/devices/prng_device.h"
#include "platform/devices/rpm_peer.h"
#include "platform/devices/spmi_arbiter_device.h"
#include "platform/qemu/qemu_psci.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"

namespace {

using namespace tzbsp_layout;

// The control words of the limits-management nodes: the board takes a
// request (control bits 1-2) at once, as the chip's managers do when idle.
bool lmh_control(uint64_t pa) {
  static const uint64_t kNodes[9] = {0x09960000, 0x06410000, 0x06411000, 0x06490000, 0x06510000,
                                     0x06491000, 0x09940000, 0x06492000, 0x06412000};
  for (uint64_t base : kNodes)
    if (pa == base + 0x008) return true;
  return false;
}

bool board_device(uint64_t pa) {
  return (pa >= kGicDist && pa < kGicDist + 0x20000) || (pa >= kUartNs && pa < kUartNs + 0x1000) ||
         (pa >= kUartSecure && pa < kUartSecure + 0x1000);
}

constexpr uint64_t kWdogBarkTime = 0x004aa00c;
// The fuse controller's sense check: started through the first word, done
// when bit 26 of the second reads 1.
constexpr uint64_t kFuseSense = 0x00072060;
constexpr uint64_t kFuseSenseDone = 0x00072064;
// Debug-reset status (bits 3-0, cleared by writing ones): what the warm
// boot's memory-capture condition reads beside 0x361000.
constexpr uint64_t kDebugResetStatus = 0x0036101c;
uint32_t g_debug_reset_status;
constexpr uint64_t kWdogBiteTime = 0x004aa010;

// Open-addressed store of the chip registers the board lacks.
constexpr uint32_t kStoreSlots = 2048;
struct stored_reg {
  uint64_t pa;  // 0: free (address 0 is flash on this board, never a register)
  uint32_t value;
};
stored_reg g_store[kStoreSlots];

// The chip's blocks that the board answers with the shared device models.
prng_device g_prng;

bool prng_block(uint64_t pa) {
  return pa >= kPrngDeviceBase && pa < kPrngDeviceBase + kPrngDeviceSize;
}

ice_device g_ice[2];

// The inline crypto engine whose block holds pa, and pa's offset in it.
ice_device* ice_block(uint64_t pa, uint64_t* offset) {
  const uint64_t bases[2] = {kIceUfsBase, kIceEmmcBase};
  for (int i = 0; i < 2; ++i) {
    if (pa >= bases[i] && pa < bases[i] + kIceDeviceSize) {
      *offset = pa - bases[i];
      return &g_ice[i];
    }
  }
  return nullptr;
}

// The protection units and VMIDMT instances (too many groups for the
// register store); laid out at cold boot.
access_units g_access_units;
// The crypto engine behind its BAM, started on first access.
ce_device g_ce;
bam_dma_device g_ce_bam;
bool g_ce_started;

void ce_command(void* c, uint32_t, uint32_t reg, uint32_t command, uint32_t data, uint32_t mask) {
  ce_device_command(static_cast<ce_device*>(c), reg, command, data, mask);
}
void ce_input(void* c, uint32_t, const uint8_t* data, uint32_t size) {
  ce_device_input(static_cast<ce_device*>(c), data, size);
}
uint32_t ce_output(void* c, uint32_t, uint8_t* dst, uint32_t max) {
  return ce_device_output(static_cast<ce_device*>(c), dst, max);
}

// The engine's block or its BAM's, with pa's offset in it.
ce_device* ce_block(uint64_t pa, uint64_t* offset) {
  if (pa < kCeDeviceBase || pa >= kCeDeviceBase + kCeDeviceSize) return nullptr;
  *offset = pa - kCeDeviceBase;
  return &g_ce;
}

bam_dma_device* ce_bam_block(uint64_t pa, uint64_t* offset) {
  if (pa < kCeDeviceBamBase || pa >= kCeDeviceBamBase + kCeDeviceBamSize) return nullptr;
  *offset = pa - kCeDeviceBamBase;
  return &g_ce_bam;
}

void ce_start() {
  if (g_ce_started) return;
  g_ce_started = true;
  ce_device_reset(&g_ce);
  g_ce_bam.peripheral = {&g_ce, ce_command, ce_input, ce_output, nullptr};
  bam_dma_device_reset(&g_ce_bam, 0x19, kCeDeviceBamPipes);
}

stored_reg* slot(uint64_t pa, bool create) {
  uint32_t h = static_cast<uint32_t>((pa >> 2) * 2654435761u) % kStoreSlots;
  for (uint32_t i = 0; i < kStoreSlots; ++i) {
    stored_reg& s = g_store[(h + i) % kStoreSlots];
    if (s.pa == pa) return &s;
    if (s.pa == 0) {
      if (!create) return nullptr;
      s.pa = pa;
      return &s;
    }
  }
  return nullptr;
}

// The PMIC arbiter: its registers in the store (under the arbiter's own
// addresses), the PMIC slaves' registers in a table of their own.
constexpr uint32_t kPmicByteSlots = 512;
struct stored_byte {
  uint32_t key;  // slave << 16 | address, plus one (0: free)
  uint8_t value;
};
stored_byte g_pmic_bytes[kPmicByteSlots];

stored_byte* pmic_byte_slot(uint32_t key, bool create) {
  const uint32_t tag = key + 1;
  const uint32_t h = (tag * 2654435761u) % kPmicByteSlots;
  for (uint32_t i = 0; i < kPmicByteSlots; ++i) {
    stored_byte& b = g_pmic_bytes[(h + i) % kPmicByteSlots];
    if (b.key == tag) return &b;
    if (b.key == 0) {
      if (!create) return nullptr;
      b.key = tag;
      return &b;
    }
  }
  return nullptr;
}

bool arbiter_reg_get(void*, uint32_t key, uint32_t* value) {
  stored_reg* s = slot(kSpmiArbiterDeviceBase + key, false);
  if (s == nullptr) return false;
  *value = s->value;
  return true;
}
void arbiter_reg_set(void*, uint32_t key, uint32_t value) {
  if (stored_reg* s = slot(kSpmiArbiterDeviceBase + key, true)) s->value = value;
}
uint8_t pmic_byte_get(void*, uint32_t key) {
  stored_byte* b = pmic_byte_slot(key, false);
  return b != nullptr ? b->value : 0;
}
void pmic_byte_set(void*, uint32_t key, uint8_t value) {
  if (stored_byte* b = pmic_byte_slot(key, true)) b->value = value;
}

spmi_arbiter_device g_spmi_arbiter = {
    {arbiter_reg_get, arbiter_reg_set, pmic_byte_get, pmic_byte_set, nullptr, nullptr, nullptr}, 1};

bool spmi_arbiter_block(uint64_t pa) {
  return pa >= kSpmiArbiterDeviceBase && pa < kSpmiArbiterDeviceBase + kSpmiArbiterDeviceSize;
}

// The board's PMICs, at the slave ids the arbiter's channel list names: the
// main PMIC at slave 0 and a second one at slave 2, both with a power-on
// block of the newer layout and no recorded power-on reason.
void pmic_presets(void) {
  for (uint32_t i = 0; i < kPmicByteSlots; ++i) g_pmic_bytes[i] = {};
  spmi_arbiter_device_add_pmic(&g_spmi_arbiter, 0, 0x0A, 1, 0);
  spmi_arbiter_device_add_pmic(&g_spmi_arbiter, 2, 0x0B, 1, 0);
}

// The clock controller keeps its registers in the store.
uint32_t store_read(void*, uint64_t pa) {
  stored_reg* s = slot(pa, false);
  return s ? s->value : 0;
}
void store_write(void*, uint64_t pa, uint32_t value) {
  if (stored_reg* s = slot(pa, true)) s->value = value;
}
clock_device g_clocks = {{store_read, store_write, nullptr}, {}, 0};

bool clock_block(uint64_t pa) {
  return pa >= kClockDeviceBase && pa < kClockDeviceBase + kClockDeviceSize;
}

// The memory controller's information and decoder registers; the board's
// start-up programs its RAM into them.
bimc_device g_bimc;

bool bimc_block(uint64_t pa) { return pa >= kBimcDeviceBase && pa < kBimcDeviceBase + 0x10000; }

// The chip's free-running counter at 19.2 MHz, which the busy wait reads:
// the generic counter scaled to that rate.
constexpr uint64_t kFreeCounter = 0x09880000;
uint32_t free_counter(void) {
  const uint64_t count = sysreg_read(SYSREG_CNTPCT_EL0);
  const uint64_t freq = sysreg_read(SYSREG_CNTFRQ_EL0);
  if (freq == 0) return static_cast<uint32_t>(count);
  return static_cast<uint32_t>((count / freq) * 19200000 + (count % freq) * 19200000 / freq);
}

// The RPM processor: the shared peer body over the relocated message RAM,
// run when the kernel writes the inter-processor interrupt register; it
// raises interrupt 204 through the distributor's set-pending register. It
// writes its table of contents when the platform's hold on it is cleared.
constexpr uint64_t kRpmIpcReg = 0x09820008;
constexpr uint64_t kRpmHoldReg = 0x0035f000;
constexpr uint32_t kRpmIrq = 204;
rpm_peer g_rpm_peer;

void rpm_raise(void*) {
  *reinterpret_cast<volatile uint32_t*>(kGicDist + 0x200 + 4 * (kRpmIrq / 32)) = 1u
                                                                                 << (kRpmIrq % 32);
}

void console_line(const char* text);

// The RPM's start-up: its table of contents in the message RAM.
void rpm_start(void) {
  rpm_peer_init(&g_rpm_peer, reinterpret_cast<uint8_t*>(kRpmMsgRamBase), 0, 0);
  g_rpm_peer.raise = rpm_raise;
}

// The board tells the secure transcript when the link carries requests.
void rpm_kick(void) {
  const bool acked = g_rpm_peer.channel_acked;
  const uint32_t requests = g_rpm_peer.request_count;
  rpm_peer_kick(&g_rpm_peer);
  if (!acked && g_rpm_peer.channel_acked) console_line("rpm peer: channel rpm_requests open");
  if (requests == 0 && g_rpm_peer.request_count != 0) {
    console_line("rpm peer: first request acknowledged");
  }
}

// The monitor's identity map on this board: the board's devices, the image
// (code read-only and executable, the rest of secure RAM read-write and
// execute-never) and the normal world's RAM.
tzbsp_mmu_region g_el3_regions[15];

void semihost_exit(uint32_t status) {
  // SYS_EXIT with ADP_Stopped_ApplicationExit and the status.
  static volatile uint64_t block[2];
  block[0] = 0x20026;
  block[1] = status;
  register uint64_t op asm("x0") = 0x18;
  register uint64_t param asm("x1") = reinterpret_cast<uint64_t>(block);
  asm volatile("hlt #0xf000" : "+r"(op) : "r"(param) : "memory");
}

}  // namespace

extern "C" {

uint32_t hwio_read32(uint64_t pa) {
  if (board_device(pa)) return *reinterpret_cast<volatile uint32_t*>(pa);
  uint32_t value = 0;
  if (tzbsp_qemu_power_read(pa, &value)) return value;
  if (prng_block(pa) && prng_device_read(&g_prng, pa - kPrngDeviceBase, &value)) return value;
  uint64_t offset;
  if (ice_device* ice = ice_block(pa, &offset)) return ice_device_read(ice, offset);
  if (pa == kFreeCounter) return free_counter();
  if (xpu2_device* xpu = access_units_xpu_at(&g_access_units, pa, &offset)) {
    return xpu2_device_read(xpu, offset);
  }
  if (vmidmt_device* vm = access_units_vmidmt_at(&g_access_units, pa, &offset)) {
    return vmidmt_device_read(vm, offset);
  }
  if (ce_device* ce = ce_block(pa, &offset)) {
    ce_start();
    return ce_device_read(ce, offset);
  }
  if (bam_dma_device* bam = ce_bam_block(pa, &offset)) {
    ce_start();
    return bam_dma_device_read(bam, offset);
  }
  if (pa == kDebugResetStatus) return __atomic_load_n(&g_debug_reset_status, __ATOMIC_ACQUIRE);
  if (spmi_arbiter_block(pa)) {
    return spmi_arbiter_device_read(&g_spmi_arbiter,
                                    static_cast<uint32_t>(pa - kSpmiArbiterDeviceBase));
  }
  if (bimc_block(pa) && bimc_device_read(&g_bimc, pa - kBimcDeviceBase, &value)) return value;
  stored_reg* s = slot(pa, false);
  value = s ? s->value : 0;
  // The board reports a chip version of its own until one is written.
  if (pa == kChipVersionReg && s == nullptr) value = kBoardChipVersion;
  // The board has no secure watchdog: written bark and bite times count as
  // taken effect at once.
  if (pa == kWdogBarkTime || pa == kWdogBiteTime) value |= 0x80000000u;
  // The fuse controller's sense check completes at once.
  if (pa == kFuseSenseDone) {
    stored_reg* started = slot(kFuseSense, false);
    if (started != nullptr && (started->value & 1) != 0) value |= 1u << 26;
  }
  return value;
}

void hwio_write32(uint64_t pa, uint32_t value) {
  if (board_device(pa)) {
    // A software interrupt also wakes a CPU whose power the model cut.
    if (pa == kGicDist + 0xf00) tzbsp_qemu_power_sgi(value, tzbsp_cur_cpu_num());
    *reinterpret_cast<volatile uint32_t*>(pa) = value;
    return;
  }
  if (tzbsp_qemu_power_write(pa, value)) return;
  if (prng_block(pa) && prng_device_write(&g_prng, pa - kPrngDeviceBase, value)) return;
  uint64_t offset;
  if (ice_device* ice = ice_block(pa, &offset)) {
    ice_device_write(ice, offset, value);
    return;
  }
  if (xpu2_device* xpu = access_units_xpu_at(&g_access_units, pa, &offset)) {
    xpu2_device_write(xpu, offset, value);
    return;
  }
  if (vmidmt_device* vm = access_units_vmidmt_at(&g_access_units, pa, &offset)) {
    vmidmt_device_write(vm, offset, value);
    return;
  }
  if (ce_device* ce = ce_block(pa, &offset)) {
    ce_start();
    ce_device_write(ce, offset, value);
    return;
  }
  if (bam_dma_device* bam = ce_bam_block(pa, &offset)) {
    ce_start();
    bam_dma_device_write(bam, offset, value);
    return;
  }
  if (pa == kDebugResetStatus) {
    __atomic_fetch_and(&g_debug_reset_status, ~(value & 0xf), __ATOMIC_ACQ_REL);
    return;
  }
  if (spmi_arbiter_block(pa)) {
    spmi_arbiter_device_write(&g_spmi_arbiter, static_cast<uint32_t>(pa - kSpmiArbiterDeviceBase),
                              value);
    return;
  }
  if (bimc_block(pa) && bimc_device_write(&g_bimc, pa - kBimcDeviceBase, value)) return;
  if (pa == kRpmIpcReg && value != 0 && g_rpm_peer.ram != nullptr) rpm_kick();
  if (pa == kRpmHoldReg && value == 0) rpm_start();
  if (clock_block(pa)) {
    clock_device_write(&g_clocks, pa, value);
    return;
  }
  if (lmh_control(pa)) value &= ~6u;
  if (stored_reg* s = slot(pa, true)) s->value = value;
}

uint64_t hwio_read64(uint64_t pa) {
  return hwio_read32(pa) | (uint64_t{hwio_read32(pa + 4)} << 32);
}

void hwio_write64(uint64_t pa, uint64_t value) {
  hwio_write32(pa, static_cast<uint32_t>(value));
  hwio_write32(pa + 4, static_cast<uint32_t>(value >> 32));
}

void hwio_barrier(void) { asm volatile("dsb sy" ::: "memory"); }

void* phys_ptr(uint64_t pa, uint64_t len) {
  if (pa + len < pa) return nullptr;
  return reinterpret_cast<void*>(pa);
}

void tzbsp_target_console_putc(char c) {
  constexpr uint64_t kFlags = kUartSecure + 0x18;
  while (hwio_read32(kFlags) & (1u << 5)) {
  }
  hwio_write32(kUartSecure, static_cast<uint8_t>(c));
}

}  // extern "C"

namespace {
void console_line(const char* text) {
  for (const char* p = text; *p; ++p) tzbsp_target_console_putc(*p);
  tzbsp_target_console_putc('\r');
  tzbsp_target_console_putc('\n');
}
}  // namespace

extern "C" {

void tzbsp_target_halt(uint32_t code) {
  const char marker[] = "\r\ntzbsp: fatal halt\r\n";
  for (const char* p = marker; *p; ++p) tzbsp_target_console_putc(*p);
  (void)code;
  semihost_exit(3);
}

void tzbsp_qemu_chip_reg_presets(void);

// Called by the cold-boot entry before the monitor's own cold boot.
void tzbsp_qemu_mon_setup(void) {
  access_units_reset(&g_access_units);
  pmic_presets();
  tzbsp_qemu_chip_reg_presets();
  extern char tzbsp_kernel_boot_entry[];
  extern char __mon_code_end[];
  g_tzbsp_mon_target.kernel_entry = reinterpret_cast<uint64_t>(tzbsp_kernel_boot_entry);
  g_tzbsp_mon_target.warm_values_fn = reinterpret_cast<uint64_t>(&tzbsp_mon_store_warm_values);
  g_tzbsp_mon_target.code_end = reinterpret_cast<uint64_t>(__mon_code_end);
  g_tzbsp_mon_target.work_area[0][0] = kMonWorkArea0;
  g_tzbsp_mon_target.work_area[0][1] = kMonWorkArea0End;
  g_tzbsp_mon_target.work_area[1][0] = kMonWorkArea1;
  g_tzbsp_mon_target.work_area[1][1] = kMonWorkArea1End;

  uint64_t code_end = (reinterpret_cast<uint64_t>(__mon_code_end) + 0xfff) & ~uint64_t{0xfff};
  uint64_t code_kb = (code_end - kImageBase) / 1024;
  const tzbsp_mmu_region regions[] = {
      {kGicDist, kGicDist, (kSecureRamBase - kGicDist) / 1024, TZBSP_MMU_DEVICE_XN, 0},
      {kSecureRamBase, kSecureRamBase, kSecureRamSize / 1024, TZBSP_MMU_WB_XN, 0},
      {kImageBase, kImageBase, code_kb, TZBSP_MMU_WB_RO_X, 0},
      {0x40000000, 0x40000000, 1024 * 1024, TZBSP_MMU_WB_XN, 0},
      {0, TZBSP_MMU_REGION_END, 0, 0, 0},
  };
  for (uint32_t i = 0; i < sizeof(regions) / sizeof(regions[0]); ++i) g_el3_regions[i] = regions[i];
  g_tzbsp_mon_target.el3_regions = g_el3_regions;
  g_tzbsp_mon_target.el3_capacity = sizeof(g_el3_regions) / sizeof(g_el3_regions[0]);
}

void tzbsp_qemu_bimc_presets(uint64_t ddr_base, uint64_t ddr_size) {
  // Two channels as on the chip; the board's RAM is one segment of channel 0.
  bimc_device_reset(&g_bimc, 2, kBimcDeviceWideVersion);
  bimc_device_map(&g_bimc, 0, 0, ddr_base, ddr_size, false, BIMC_INTERLEAVE_NONE);
}

void tzbsp_qemu_debug_reset_status(uint32_t bits) {
  __atomic_fetch_or(&g_debug_reset_status, bits & 0xf, __ATOMIC_ACQ_REL);
}

}  // extern "C"
