// The 1368-byte boot-information block the boot chain hands over, taken into
// the kernel's copy and read by every accessor the cold boot and the services
// use. An inconsistent block stops the CPU through the halt (code 0), as the
// kernel must; any other halt or any memory error is a finding. Only arenas
// back physical addresses, so a policy address of the block that leads
// elsewhere reads nothing.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/kernel_halt.h"
#include "platform/soc/soc.h"
#include "secure/kernel/boot_debug.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr uint64_t kNsBuffer = 0x80000000;
constexpr uint64_t kNsSize = 0x1000;

template <typename Fn>
void Step(const Fn& fn) {
  uint32_t code = 0;
  if (!fuzz_run_kernel(fn, &code) && code != 0) fuzz_fail("the kernel halted with code %u", code);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  soc::MapArena(kNsBuffer, kNsSize);
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t block[sizeof(tzbsp_boot_info)] = {};
  memcpy(block, data, size < sizeof(block) ? size : sizeof(block));
  tzbsp_boot_info_reset();
  tzbsp_boot_info_copy(block);

  uint64_t address = 0;
  uint32_t state = 0, mode = 0;
  Step([] {
    for (uint32_t id : {TZBSP_BOOT_ID_CHAIN, TZBSP_BOOT_ID_NEXT, TZBSP_BOOT_ID_FIRST}) {
      tzbsp_boot_entry_index(id);
    }
  });
  Step([&] { tzbsp_boot_first_image(&address, &state, &mode); });
  Step([&] { tzbsp_boot_next_image(&address, &state); });
  Step([&] { tzbsp_get_debug_policy_entry(&address); });
  Step([] {
    tzbsp_boot_state_flag();
    tzbsp_boot_rec0_word_is_zero();
    tzbsp_boot_mode_is_1();
  });
  Step([] {
    tzbsp_secboot_debug_on();
    tzbsp_is_debug_allowed();
    uint8_t allowed = 0;
    tzbsp_boot_debug_sample_policy(&allowed);
  });
  Step([] { tzbsp_boot_rollback_check(); });
  Step([] { tzbsp_debug_policy_read_smc(kNsBuffer, kNsSize, nullptr); });
  return 0;
}
