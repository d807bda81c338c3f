// The trusted-app ELF loader over hostile images: the metadata reader on the
// bytes as given, then the whole load from normal-world memory. Whatever an
// input does, the secure-app region holds as many pages afterwards as before.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "fuzz/common/fuzz_fail.h"
#include "platform/normal_world/normal_world.h"
#include "secure/apps/elf_loader.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"

namespace {

constexpr uint64_t kNormalWorld = normal_world::NormalWorld::kArenaBase;
constexpr uint64_t kNormalWorldSize = normal_world::NormalWorld::kArenaSize;
constexpr uint64_t kRegion = normal_world::NormalWorld::kAppRegionBase;
constexpr uint64_t kRegionSize = normal_world::NormalWorld::kAppRegionSize;

// A booted kernel with the normal world's arenas, as the loader's tests use.
bool SetUp() {
  static normal_world::NormalWorld* world = new normal_world::NormalWorld();
  (void)world;
  g_tzbsp_ddr_regions = {{{0x80000000, 0x10000000}}, 1};
  g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
  tzbsp_elf_loader_reset();
  return normal_world::NormalWorld::ReadLoadWindows() &&
         tzbsp_app_region_set(kRegion, kRegionSize) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUp();
  if (!ready) fuzz_fail("region set-up failed");
  if (size < 64 || size > kNormalWorldSize) return 0;
  const uint64_t before = tzbsp_app_region_pages_used();
  const bool is64 = data[4] == 2;
  std::vector<uint8_t> input(data, data + size);  // exact bounds for the sanitizers
  tzbsp_elf_meta meta;
  if (tzbsp_elf_read_meta(input.data(), is64, 0, input.size(), &meta) == 0) {
    if (meta.phnum >= TZBSP_ELF_MAX_PHDRS || meta.blob_len < 64) {
      fuzz_fail("metadata of %u headers, %lu bytes", meta.phnum,
                static_cast<unsigned long>(meta.blob_len));
    }
    tzbsp_app_pool_free(meta.blob, meta.blob_len, false);
  }
  void* nw = phys_ptr(kNormalWorld, size);
  if (nw == nullptr) fuzz_fail("no normal-world memory");
  memcpy(nw, data, size);
  tzbsp_elf_options o = {is64, false, false, true};
  tzbsp_loaded_image img;
  if (tzbsp_elf_load_image(kNormalWorld, 0, size, &o, &img) == 0) {
    tzbsp_app_regions_release(img.regions, true);
  }
  if (tzbsp_app_region_pages_used() != before) {
    fuzz_fail("%lu pages of the region were left in use",
              static_cast<unsigned long>(tzbsp_app_region_pages_used() - before));
  }
  return 0;
}
