// The second device-configuration blob, which the boot chain leaves in DDR,
// read as the kernel reads it: devices by name and by id, and their
// properties by name and by id. Only arenas back physical addresses, so a
// pointer of the blob that leads elsewhere reads nothing. Every property
// reported as bytes, a string or a word array lies inside the blob's property
// data, as its stated size bounds it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "platform/soc/soc.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_layout.h"
#include "secure/kernel/testing/host_kernel.h"

namespace {

// Room the fuzzer may fill where the blob is placed, and the arena holding it.
constexpr size_t kMaxBlob = 0x20000;
constexpr uint64_t kArena = tzbsp_layout::kDumpMainArea;
constexpr uint64_t kArenaSize = 0x100000;

const char* const kDevices[] = {"/tz/oem",      "/dev/ab",      "/dev/bA",  "/dev/solo",
                                "/tz/platform", "/pmic/periph", "/tz/pmic", ""};
const char* const kProps[] = {"watchdog_bark",
                              "five",
                              "label",
                              "table",
                              "levels",
                              "pins",
                              "which",
                              "CHIP_IRQ_NUM",
                              "spmi_channel_cfg",
                              "pam_fuserom_rail",
                              "absent"};

// The property data of blob 1 as the reader bounds it, or null.
const uint8_t* PropertyData(uint32_t* total) {
  const tzbsp_devcfg_header* blob = tzbsp_devcfg_blob(1);
  if (blob == nullptr || blob->props == nullptr) return nullptr;
  const uint64_t at = reinterpret_cast<uint64_t>(blob->props);
  const auto* head =
      static_cast<const tzbsp_devcfg_props*>(phys_ptr(at, sizeof(tzbsp_devcfg_props)));
  if (head == nullptr) return nullptr;
  *total = head->total;
  return static_cast<const uint8_t*>(phys_ptr(at, head->total));
}

// A word array lies in the property data; a structure's array is memory of
// its own, which only has to be backed (or reported as null).
void CheckInside(const tzbsp_devcfg_prop& p) {
  uint32_t total = 0;
  const uint8_t* data = PropertyData(&total);
  const uint64_t begin = reinterpret_cast<uint64_t>(data);
  // Sequences report their count + 1 (inline bytes: the data and their
  // terminator); the count's items are what must be stored.
  uint64_t bytes = p.length;
  if (p.type == TZBSP_DEVCFG_REPORT_BYTES) bytes = uint64_t{p.length} - 1;
  if (p.type == TZBSP_DEVCFG_REPORT_ARRAY) {
    if (data == nullptr || p.value < begin || p.value - begin >= total) return;
    // A structure's memory may lie in the property data too; it only has to
    // be backed, as phys_ptr saw to.
    const uint64_t arena = reinterpret_cast<uint64_t>(phys_ptr(kArena, kArenaSize));
    if (p.value - arena <= kArenaSize && p.length <= kArenaSize - (p.value - arena)) return;
    bytes = (uint64_t{p.length} - 1) * 4;
  }
  if (data == nullptr || p.value < begin || p.value - begin > total ||
      bytes > total - (p.value - begin)) {
    fuzz_fail("property of type %#x reports %#llx bytes at %#llx outside [%#llx, +%#x)", p.type,
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(p.value),
              static_cast<unsigned long long>(begin), total);
  }
}

void Lookup(const tzbsp_devcfg_handle& h) {
  for (const char* name : kProps) {
    tzbsp_devcfg_prop p = {};
    if (tzbsp_devcfg_get_prop(&h, name, 0, &p) == 0 && p.type != TZBSP_DEVCFG_U32) CheckInside(p);
  }
  for (uint32_t id : {0x123u, 0u, 0x7fffffu}) {
    tzbsp_devcfg_prop p = {};
    if (tzbsp_devcfg_get_prop(&h, nullptr, id, &p) == 0 && p.type != TZBSP_DEVCFG_U32) {
      CheckInside(p);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBlob) return 0;
  static size_t last = 0;
  auto* at = static_cast<uint8_t*>(phys_ptr(TZBSP_DEVCFG_BLOB1_ADDR, kMaxBlob));
  memset(at, 0, last);
  memcpy(at, data, size);
  last = size;

  for (const char* device : kDevices) {
    tzbsp_devcfg_handle h;
    if (tzbsp_devcfg_get_handle_from(device, &h, 1) == 0) Lookup(h);
  }
  for (uint32_t id : {0x2000021u, 0x2000022u, 0u, 0xffffffffu}) {
    tzbsp_devcfg_handle h;
    if (tzbsp_devcfg_get_handle_by_id_from(id, &h, 1) == 0) Lookup(h);
  }
  uint64_t word = 0;
  tzbsp_devcfg_blob_word(&word, 1);
  return 0;
}
