// The board's part of the boot chain's hand-over: start values of the chip
// registers the board lacks, shared-memory item 402 and the DDR range table. The phone's fuses and
// boot-time registers hold their values before the secure image runs; here the test harness places
// them in the flash after the image, and the monitor's cold boot puts them
// into the board's register store before anything reads them.
#include <stdint.h>

#include "secure/kernel/hwio.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/platform_interim.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"

namespace {

// The timer frame's frequency register, which the dump start-up copies into
// CNTFRQ_EL0 (monitor service 0x0d); on this board it reads the CPU's own
// counter frequency so that the copy keeps it.
constexpr uint64_t kTimerFrameFreq = 0x09840000;

struct flash_reg {
  uint64_t address;
  uint64_t value;
};

// The shared-memory item the harness placed, copied where the kernel may
// change it (the access-control start-up shortens its DDR region).
uint8_t g_smem402[tzbsp_layout::kFlashSmem402Max];

void place_smem402(void) {
  using namespace tzbsp_layout;
  const volatile uint32_t* header = reinterpret_cast<const volatile uint32_t*>(kFlashSmem402);
  if (header[0] != kFlashSmem402Magic || header[1] > kFlashSmem402Max) return;
  const volatile uint8_t* item = reinterpret_cast<const volatile uint8_t*>(kFlashSmem402 + 16);
  for (uint32_t i = 0; i < header[1]; ++i) g_smem402[i] = item[i];
  g_tzbsp_platform_interim.smem402 = g_smem402;
  g_tzbsp_platform_interim.smem402_size = header[1];
}

}  // namespace

extern "C" {

// Runs at EL3 with the MMU off, after the image's zero-initialised data was
// cleared: the flash is readable at its own address.
void tzbsp_qemu_chip_reg_presets(void) {
  using namespace tzbsp_layout;
  hwio_write32(kTimerFrameFreq, static_cast<uint32_t>(sysreg_read(SYSREG_CNTFRQ_EL0)));
  place_smem402();
  // The board's DDR is one channel.
  g_tzbsp_ddr_ranges[0][0] = {kBoardDdrBase, kBoardDdrSize, 0, {}};
  const volatile uint32_t* header = reinterpret_cast<const volatile uint32_t*>(kFlashChipRegs);
  if (header[0] != kFlashChipRegsMagic) return;
  uint32_t count = header[1];
  if (count > kFlashChipRegsMax) return;
  const volatile flash_reg* regs = reinterpret_cast<const volatile flash_reg*>(kFlashChipRegs + 16);
  for (uint32_t i = 0; i < count; ++i) {
    hwio_write32(regs[i].address, static_cast<uint32_t>(regs[i].value));
  }
}

}  // extern "C"
