// Fuse-provisioning images over hostile input: the rest of the input after
// the first byte is the area, passed with its exact length. When bit 0 of
// the first byte is set, the digest the header places is recomputed first,
// so that the sections and the passes over them are reached. Any result
// outside the run's set, a memory error or heap blocks left allocated are
// findings.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/fuserom_model.h"
#include "platform/soc/soc.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_kernel_api.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/security/fuse_provision.h"
#include "secure/security/fuserom.h"

namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t HeapUsed() { return tzbsp_heap_pool() != nullptr ? tzbsp_heap_pool()->used : 0; }

// Places the digest of the bytes the header says it covers, when it fits.
void Seal(std::vector<uint8_t>& area) {
  if (area.size() < 0x24) return;
  const uint64_t covered = 0x10 + uint64_t{Get32(&area[0x0c])} + 8 * uint64_t{Get32(&area[0x20])};
  if (covered + 32 > area.size()) return;
  tzbsp_hash(3, area.data(), static_cast<uint32_t>(covered), area.data() + covered, 32);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  tzbsp_fuserom_reset();
  tzbsp_ce_driver_forget();
  tzbsp_ce_api_forget();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + TZBSP_FUSE_PROV_AREA_SIZE + 64) return 0;
  std::vector<uint8_t> area(data + 1, data + size);
  if (data[0] & 1) Seal(area);
  soc::ClearRecords();
  const uint32_t before = HeapUsed();
  const uint32_t r = tzbsp_fuse_provision(area.empty() ? nullptr : area.data(),
                                          static_cast<uint32_t>(area.size()));
  switch (r) {
    case 0:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 19:
    case 20:
      break;
    default:
      fuzz_fail("provisioning result %u", r);
  }
  if (HeapUsed() != before) fuzz_fail("heap blocks left allocated: %u then %u", before, HeapUsed());
  return 0;
}
