// The board's part of the boot chain's hand-over: start values of the chip
// registers the board lacks, shared memory with item 402, the DDR range
// table and the memory controller's decoders over the board's RAM. The phone's fuses and
// boot-time registers hold their values before the secure image runs; here the test harness places
// them in the flash after the image, and the monitor's cold boot puts them
// into the board's register store before anything reads them.
#include <stdint.h>

#include "platform/devices/smem_image.h"
#include "platform/qemu/qemu_board.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/platform.h"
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

// Shared memory in secure RAM, located through a target-information record
// as the boot chain leaves it, with the item the harness placed in the flash
// copied in (the access-control start-up shortens its DDR region there).
void lay_out_smem(void) {
  using namespace tzbsp_layout;
  auto* info = reinterpret_cast<volatile uint32_t*>(kSmemTargetInfo);
  info[0] = 0x49494953;
  info[1] = kSmemSize;
  *reinterpret_cast<volatile uint64_t*>(kSmemTargetInfo + 8) = kSmemBase;
  *reinterpret_cast<volatile uint64_t*>(kSmemTargetInfoPtr) = kSmemTargetInfo;
  auto* smem = reinterpret_cast<uint8_t*>(kSmemBase);
  for (uint32_t i = 0; i < kSmemSize; ++i) smem[i] = 0;
  smem_image_init(smem, kSmemSize);
  const volatile uint32_t* header = reinterpret_cast<const volatile uint32_t*>(kFlashSmem402);
  if (header[0] != kFlashSmem402Magic || header[1] > kFlashSmem402Max) return;
  uint8_t* item = smem_image_place(smem, 402, nullptr, header[1]);
  const volatile uint8_t* src = reinterpret_cast<const volatile uint8_t*>(kFlashSmem402 + 16);
  for (uint32_t i = 0; item != nullptr && i < header[1]; ++i) item[i] = src[i];
}

}  // namespace

extern "C" {

// Runs at EL3 with the MMU off, after the image's zero-initialised data was
// cleared: the flash is readable at its own address.
void tzbsp_qemu_chip_reg_presets(void) {
  using namespace tzbsp_layout;
  hwio_write32(kTimerFrameFreq, static_cast<uint32_t>(sysreg_read(SYSREG_CNTFRQ_EL0)));
  lay_out_smem();
  // The board's DDR is one channel, as the memory controller's decoders say.
  g_tzbsp_ddr_ranges[0][0] = {kBoardDdrBase, kBoardDdrSize, 0, {}};
  tzbsp_qemu_bimc_presets(kBoardDdrBase, kBoardDdrSize);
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
