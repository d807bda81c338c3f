// The peripheral image loader's SMCs over metadata from outside: a region
// declaration, the metadata parse and copy (ELF32 and ELF64 headers, the
// hash segment and what follows its chain), authenticate-and-reset and
// shutdown, for a subsystem the input chooses. The metadata lies in memory
// of a peripheral VM inside the OEM configuration's subsystem window; the
// bytes around it are what the loader finds at the segments' addresses.
//
// Input: byte 0 the subsystem id (modulo 14), bytes 1-8 the region's start
// offset in the window and size (two little-endian u32, 0 size: none
// declared), then the metadata.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "secure/access/ac_range.h"
#include "secure/apps/pil.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

constexpr uint64_t kWindow = 0x8b000000;
constexpr uint64_t kMemory = 0x400000;
constexpr uint64_t kMeta = kWindow + 0x3f0000;
constexpr size_t kMaxMeta = 0x10000;

uint8_t* g_memory;

bool SetUp() {
  static uint8_t ddr_regions[96];
  if (tzbsp_host_kernel_reset(ddr_regions) != 0) return false;
  tzbsp_heap_deinit();
  std::ifstream f(PIL_DEVCFG_BLOB, std::ios::binary);
  std::vector<char> blob((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  void* at = phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, blob.size());
  if (blob.empty() || at == nullptr) return false;
  memcpy(at, blob.data(), blob.size());
  g_memory = static_cast<uint8_t*>(soc::MapArena(kWindow, kMemory));
  if (g_memory == nullptr) return false;
  for (uint64_t pa = kWindow; pa < kWindow + kMemory; pa += 0x1000) {
    g_tzbsp_ac_table.owners[(pa - g_tzbsp_ac_table.ddr_base) / 0x1000] = 0x24;  // VM 4
  }
  if (tzbsp_pil_init() != 0) return false;
  tzbsp_pil_set_hyp_flag(false);
  return true;
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUp();
  if (!ready) fuzz_fail("loader set-up failed");
  if (size < 9 || size - 9 > kMaxMeta) return 0;
  const uint32_t id = data[0] % TZBSP_PIL_SUBSYS_COUNT;
  const uint64_t start = kWindow + (U32(data + 1) % kMemory), length = U32(data + 5);
  memset(g_memory + (kMeta - kWindow), 0, kMaxMeta);
  memcpy(g_memory + (kMeta - kWindow), data + 9, size - 9);
  uint64_t results[3] = {};
  if (length != 0) tzbsp_pil_mem_setup_smc(id, start, length, results);
  if (tzbsp_pil_init_image_smc(id, kMeta, results) == 0) {
    const tzbsp_pil_subsys* s = tzbsp_pil_get_subsys(id);
    if (s->copy == nullptr || s->state != TZBSP_PIL_STATE_AUTHENTICATED) {
      fuzz_fail("subsystem %u authenticated without its copy", id);
    }
    tzbsp_pil_auth_reset_smc(id, results);
  }
  tzbsp_pil_shutdown_smc(id, results);
  const tzbsp_pil_subsys* s = tzbsp_pil_get_subsys(id);
  if (s->copy != nullptr) fuzz_fail("subsystem %u kept its copy after shutdown", id);
  return 0;
}
