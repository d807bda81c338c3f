// The board's part of the boot chain's hand-over: start values of the chip
// registers the board lacks. The phone's fuses and boot-time registers hold
// their values before the secure image runs; here the test harness places
// them in the flash after the image, and the monitor's cold boot puts them
// into the board's register store before anything reads them.
#include <stdint.h>

#include "secure/kernel/hwio.h"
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

}  // namespace

extern "C" {

// Runs at EL3 with the MMU off, after the image's zero-initialised data was
// cleared: the flash is readable at its own address.
void tzbsp_qemu_chip_reg_presets(void) {
  using namespace tzbsp_layout;
  hwio_write32(kTimerFrameFreq, static_cast<uint32_t>(sysreg_read(SYSREG_CNTFRQ_EL0)));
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
