// Shared memory's heap information, item table and table of contents are
// written by the chip's other processors. The input replaces the fixed area
// (first 0x21c8 bytes) and the table-of-contents page (next 0x1000 bytes):
// every item the kernel looks up or allocates ends inside SMEM, and the
// partition walk reads only its page. A layout the kernel refuses stops it
// with the SMEM fatal code (8); any other halt or memory error is a finding.
// Only arenas back physical addresses.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/kernel_halt.h"
#include "platform/soc/soc.h"
#include "secure/drivers/smem_location.h"
#include "secure/kernel/smem.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr uint32_t kSize = TZBSP_SMEM_DEFAULT_SIZE;

void CheckInside(const void* at, uint32_t size, uint32_t type) {
  if (at == nullptr) return;
  const uint8_t* p = static_cast<const uint8_t*>(at);
  const uint8_t* smem = soc::Smem();
  if (p < smem || p + size >= smem + kSize) {
    fuzz_fail("item %u at %p (%u bytes) lies outside SMEM", type, at, size);
  }
}

template <typename Fn>
void Step(const Fn& fn) {
  uint32_t code = 0;
  if (!fuzz_run_kernel(fn, &code) && code != SMEM_FATAL_CODE) {
    fuzz_fail("the kernel halted with code %u", code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  soc::LayOutSmem();
  uint8_t* smem = soc::Smem();
  size_t fixed = size < SMEM_FIXED_AREA_SIZE ? size : SMEM_FIXED_AREA_SIZE;
  memcpy(smem, data, fixed);
  if (size > fixed) {
    size_t toc = size - fixed < SMEM_TOC_SIZE ? size - fixed : SMEM_TOC_SIZE;
    memcpy(smem + kSize - SMEM_TOC_SIZE, data + fixed, toc);
  }
  Step([] {
    for (uint32_t type = 0; type <= SMEM_MAX_ITEM; ++type) {
      uint32_t item_size = 0;
      void* at = smem_get_item(type, &item_size);
      if (type > SMEM_LAST_FIXED_BUFFER) CheckInside(at, item_size, type);
    }
  });
  Step([] {
    void* at = smem_alloc(470, 40);
    CheckInside(at, 40, 470);
  });
  Step([] { smem_protect_toc_partitions(); });
  return 0;
}
