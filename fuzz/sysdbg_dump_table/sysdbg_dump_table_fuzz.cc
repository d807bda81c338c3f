// The system-debug collector reads the dump table whose address the normal
// world stores in the system-debug area, then writes CPU contexts and memory
// copies to the addresses the table names. Input: an 8-byte root address,
// then the bytes of the normal world's 256 KiB DDR window that holds the
// tables, headers and data areas. Only arenas back physical addresses; a
// secure DDR page and the on-chip memory around the area hold patterns that
// must stay whole, and every write must land inside the window.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/soc/soc.h"
#include "secure/drivers/sysdbg_trace.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysdbg.h"
#include "secure/kernel/target_layout.h"

namespace {

constexpr uint64_t kNs = 0x80000000;
constexpr uint64_t kNsSize = 0x40000;
constexpr uint64_t kSecurePage = tzbsp_layout::kSecureDdrBase;
constexpr uint8_t kPattern = 0xa5;

uint8_t* g_ns;
uint8_t* g_secure;

void SetUpOnce() {
  soc::Reset();
  soc::MapDefaultArenas();
  soc::SetHostMemoryOutsideArenas(false);
  g_ns = static_cast<uint8_t*>(soc::MapArena(kNs, kNsSize));
  // Just below the secure page, so that a range running into it is tried.
  g_secure = static_cast<uint8_t*>(soc::MapArena(kSecurePage, 0x1000));
  memset(soc::MapArena(0x004b3000, 0x1000), 0x66, 0x1000);
  memset(soc::MapArena(0x004b4000, 0x2000), 0x77, 0x2000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (SetUpOnce(), true);
  (void)once;
  if (size < 8) return 0;
  uint64_t root;
  memcpy(&root, data, 8);
  size_t n = size - 8 < kNsSize ? size - 8 : kNsSize;
  memset(g_ns, 0, kNsSize);
  memcpy(g_ns, data + 8, n);
  memset(g_secure, kPattern, 0x1000);
  phys_write64(tzbsp_sysdbg_area() + 0x10, root);
  tzbsp_sysdbg_reset_state();
  if (tzbsp_sysdbg_parse()) {
    static const uint32_t kGroups[] = {0x00, 0x10, 0x60, 0x80, 0xa0, 0xc0,  0xe4,
                                       0xe5, 0xe6, 0xe7, 0xea, 0xf0, 0x100, 0x120};
    for (uint32_t g : kGroups) {
      for (uint32_t i = 0; i < 17; ++i) (void)tzbsp_sysdbg_find(g, i);
    }
    tzbsp_sysdbg_cpu_context();
    tzbsp_sysdbg_imem_dumps();
    tzbsp_sysdbg_ram_dump();
  }
  for (size_t i = 0; i < 0x1000; ++i) {
    if (g_secure[i] != kPattern) abort();
  }
  return 0;
}
