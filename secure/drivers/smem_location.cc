#include "secure/drivers/smem_location.h"

#include "secure/kernel/phys.h"

namespace {

// The target-information record {u32 magic, u32 size, u64 base}, or 0 when
// the boot chain left none.
uint64_t target_info(void) {
  uint64_t at = phys_read64(TZBSP_SMEM_TARGET_INFO_PTR);
  if (at == 0 || at == ~uint64_t{0} || phys_ptr(at, 16) == nullptr) return 0;
  return phys_read32(at) == TZBSP_SMEM_TARGET_INFO_MAGIC ? at : 0;
}

}  // namespace

extern "C" {

uint64_t tzbsp_smem_base(void) {
  uint64_t info = target_info();
  return info != 0 ? phys_read64(info + 8) : TZBSP_SMEM_DEFAULT_BASE;
}

uint32_t tzbsp_smem_size(void) {
  uint64_t info = target_info();
  return info != 0 ? phys_read32(info + 4) : TZBSP_SMEM_DEFAULT_SIZE;
}

}  // extern "C"
