// Shared-memory item 402 comes from the boot chain and the other processors:
// its scan reads only inside the item and answers a region that lies inside
// it, whatever the counts and lengths say.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "secure/access/ac_assign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  // An exact-size copy, so that a read past the item is a heap overflow.
  std::vector<uint8_t> item(data, data + size);
  uint64_t base = 0;
  uint32_t index = 0;
  int rc = tzbsp_ac_ddr_regions_scan(item.empty() ? nullptr : item.data(),
                                     static_cast<uint32_t>(item.size()), &base, &index);
  if (rc == 0 && 24 + (uint64_t{index} + 1) * 72 > item.size()) abort();
  return 0;
}
