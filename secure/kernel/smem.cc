// Shared memory: the kernel's view of the layout that earlier boot stages
// and the other processors keep. Everything read here (heap information,
// item entries, the table of contents) is written by other processors, so
// every offset and size is checked against the region before it is used.
#include "secure/kernel/smem.h"

#include "secure/access/ac_assign.h"
#include "secure/drivers/smem_location.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

enum : uint32_t { kUninitialised = 0, kUnavailable = 1, kInitialised = 3 };

struct fixed_buffer {
  uint32_t type;
  uint32_t size;
};

// The fixed buffers in layout order, each at the sum of the sizes before it.
constexpr fixed_buffer kFixed[] = {{0, 0x40}, {3, 0x80}, {1, 0x10}, {2, 0x2000}, {4, 0x8},
                                   {5, 0x4},  {6, 0xc8}, {7, 0x20}, {8, 0x4},    {SMEM_INVALID, 0}};

// Host-to-VM table (0: no VM).
constexpr uint32_t kHostVm[] = {0, 0, 0, 0, 0, 0, 2};
constexpr uint32_t kHosts = sizeof(kHostVm) / sizeof(kHostVm[0]);
constexpr uint16_t kSharedHost = 8;
constexpr uint32_t kHlosVm = 3;

struct smem_state {
  uint32_t state;
  bool located;
  uint64_t base;
  uint32_t size;
  // The second region's bookkeeping.
  uint64_t second_base;
  uint32_t second_used;
  uint32_t second_remaining;
};

smem_state g_smem;

[[noreturn]] void smem_fatal(const char* format, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0) {
  tzbsp_log(TZBSP_LOG_ERROR, format, a, b, c);
  tzbsp_err_fatal(SMEM_FATAL_CODE);
}

void locate(void) {
  if (g_smem.located) return;
  g_smem.base = tzbsp_smem_base();
  g_smem.size = tzbsp_smem_size();
  g_smem.located = true;
}

uint32_t fixed_offset(uint32_t type, uint32_t* size) {
  uint32_t offset = 0;
  for (const fixed_buffer& f : kFixed) {
    if (f.type == SMEM_INVALID) break;
    if (f.type == type) {
      if (size) *size = f.size;
      return offset;
    }
    offset += f.size;
  }
  smem_fatal("Invalid memory type %d", type);
}

void* fixed_buffer_at(uint32_t type, uint32_t* size) {
  uint32_t offset = fixed_offset(type, size);
  return phys_ptr(g_smem.base + offset, size ? *size : 0);
}

smem_heap_info* heap_info(void) {
  return static_cast<smem_heap_info*>(
      phys_ptr(g_smem.base + SMEM_HEAP_INFO_OFFSET, sizeof(smem_heap_info)));
}

volatile smem_item_entry* item_entry(uint32_t type) {
  auto* table = static_cast<volatile smem_item_entry*>(phys_ptr(
      g_smem.base + SMEM_ITEM_TABLE_OFFSET, (SMEM_MAX_ITEM + 1) * sizeof(smem_item_entry)));
  return table + type;
}

// The item's memory, or null when its entry places it outside its region:
// main-region items must end below the region's end, second-region items
// inside the message RAM.
void* item_memory(uint32_t offset, uint32_t size, uint32_t region) {
  uint64_t end = uint64_t{offset} + size;
  if (region < 4) {
    if (end >= g_smem.size) return nullptr;
    return phys_ptr(g_smem.base + offset, size);
  }
  if (region != g_smem.second_base || end > SMEM_SECOND_REGION_SIZE) return nullptr;
  return phys_ptr(region | offset, size);
}

}  // namespace

extern "C" {

void smem_forget(void) { g_smem = {}; }

void smem_init(void) {
  if (g_smem.state == kInitialised) return;
  locate();
  smem_heap_info* heap = nullptr;
  if (g_smem.size >= SMEM_FIXED_AREA_SIZE + SMEM_TOC_SIZE &&
      phys_ptr(g_smem.base, SMEM_FIXED_AREA_SIZE) != nullptr) {
    heap = heap_info();
  }
  if (heap == nullptr || heap->initialised != 1) smem_fatal("Can't initialize heap info");
  hwio_barrier();
  g_smem.state = kInitialised;
  if (!smem_version_set(SMEM_VERSION_INFO, SMEM_VERSION, 0xffff0000)) {
    smem_fatal("smem_init: major version (%d) does not match all procs!", SMEM_VERSION);
  }
  g_smem.second_base = SMEM_SECOND_REGION_BASE;
  g_smem.second_used = 0;
  g_smem.second_remaining = SMEM_SECOND_REGION_SIZE;
}

void* smem_alloc(uint32_t type, uint32_t size) {
  if (g_smem.state == kUnavailable) return nullptr;
  smem_init();
  if (type <= SMEM_LAST_FIXED_BUFFER) {
    uint32_t fixed_size = 0;
    void* at = fixed_buffer_at(type, &fixed_size);
    return size == fixed_size ? at : nullptr;
  }
  if (type > SMEM_MAX_ITEM) smem_fatal("Invalid SMEM memory type, %d, requested.", type);
  uint64_t rounded = (uint64_t{size} + 7) & ~uint64_t{7};
  volatile smem_item_entry* e = item_entry(type);
  if (e->allocated == 1) {
    if (e->size != rounded) smem_fatal("Invalid SMEM buffer size requested for memory %d.", type);
    return item_memory(e->offset, e->size, e->region);
  }
  smem_heap_info* heap = heap_info();
  // The heap lies between the fixed buffers and the table of contents: a free
  // offset inside the fixed area would hand out the item table or the heap
  // information itself, one past the top would hand out the table of contents.
  if (heap->heap_remaining < rounded || heap->free_offset < SMEM_FIXED_AREA_SIZE ||
      uint64_t{heap->free_offset} + rounded > g_smem.size - SMEM_TOC_SIZE) {
    smem_fatal("Out of shared memory have %d requested %d for %d", heap->heap_remaining, rounded,
               type);
  }
  uint32_t offset = heap->free_offset;
  heap->free_offset = offset + static_cast<uint32_t>(rounded);
  heap->heap_remaining -= static_cast<uint32_t>(rounded);
  e->offset = offset;
  e->size = static_cast<uint32_t>(rounded);
  e->region = 0;
  hwio_barrier();
  e->allocated = 1;
  hwio_barrier();
  return item_memory(offset, static_cast<uint32_t>(rounded), 0);
}

void* smem_get_item(uint32_t type, uint32_t* size) {
  if (type > SMEM_MAX_ITEM) smem_fatal("Invalid SMEM memory type, %d, requested.", type);
  smem_init();
  if (type <= SMEM_LAST_FIXED_BUFFER) {
    uint32_t fixed_size = 0;
    void* at = fixed_buffer_at(type, &fixed_size);
    if (size) *size = fixed_size;
    return at;
  }
  volatile smem_item_entry* e = item_entry(type);
  uint32_t offset = e->offset, item_size = e->size, region = e->region;
  void* at = e->allocated == 1 ? item_memory(offset, item_size, region) : nullptr;
  if (size) *size = at != nullptr ? item_size : 0;
  return at;
}

bool smem_version_set(uint32_t type, uint32_t version, uint32_t mask) {
  if (type != SMEM_VERSION_INFO && (type < 107 || type > 131)) return false;
  auto* versions =
      static_cast<volatile uint32_t*>(smem_alloc(type, SMEM_VERSION_ENTRIES * sizeof(uint32_t)));
  if (versions == nullptr) {
    smem_fatal("smem_version_set: Unable to allocate version array: type %d", type);
  }
  const uint32_t mine = version & mask;
  versions[0] = versions[0] | mine;
  hwio_barrier();
  for (uint32_t i = 0; i < SMEM_VERSION_ENTRIES; ++i) {
    uint32_t v = versions[i] & mask;
    if (v != 0 && v != mine) return false;
  }
  return true;
}

int smem_protect_toc_partitions(void) {
  locate();
  const uint32_t size = g_smem.size;
  if (size < 0x1000 || size > 0x400000)
    tzbsp_log(TZBSP_LOG_FATAL, "SMEM size is invalid: %d.", uint64_t{size});
  if (size < SMEM_TOC_SIZE) return 0;
  const uint32_t toc_offset = size - SMEM_TOC_SIZE;
  const uint8_t* toc =
      static_cast<const uint8_t*>(phys_ptr(g_smem.base + toc_offset, SMEM_TOC_SIZE));
  if (toc == nullptr) return 0;
  const volatile uint32_t* header = reinterpret_cast<const volatile uint32_t*>(toc);
  if (header[0] != SMEM_TOC_MAGIC) return 0;
  const uint32_t count = header[2];
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The entries live in the table's page; one that would lie beyond the
    // end of SMEM cannot be read, and neither can those after it.
    uint64_t at = 0x20 + uint64_t{i} * SMEM_TOC_ENTRY_SIZE;
    if (at + SMEM_TOC_ENTRY_SIZE > SMEM_TOC_SIZE) {
      tzbsp_log(TZBSP_LOG_FATAL, "TOC %d out of SMEM area: 0x%X.", uint64_t{i}, toc_offset + at);
      break;
    }
    smem_toc_entry e;
    const volatile uint8_t* src = toc + at;
    uint8_t* dst = reinterpret_cast<uint8_t*>(&e);
    for (uint32_t b = 0; b < sizeof(e); ++b) dst[b] = src[b];
    uint64_t end = uint64_t{e.offset} + e.size;
    if (i == 0) {
      if (e.offset != toc_offset || e.size != SMEM_TOC_SIZE) {
        tzbsp_log(TZBSP_LOG_FATAL, "Error TOC %d.", uint64_t{0});
        continue;
      }
    } else if (e.offset > toc_offset || e.size > toc_offset || end > toc_offset) {
      tzbsp_log(TZBSP_LOG_FATAL, "TOC %d out of SMEM area.", uint64_t{i});
      continue;
    }
    total += e.size;
    if (total > size) tzbsp_log(TZBSP_LOG_FATAL, "End of SMEM reached at %d bytes.", total);
    if (e.size == 0) continue;

    const uint32_t perm = (e.flags & 2) | ((e.flags & 1) * 4);
    tzbsp_ac_dst_vm to[kHosts + 2] = {};
    uint32_t n = 0;
    auto add = [&](uint32_t vm, uint32_t p) {
      for (uint32_t k = 0; k < n; ++k) {
        if (to[k].vm == vm) return;
      }
      to[n].vm = vm;
      to[n].perm = p;
      ++n;
    };
    if (e.host0 == kSharedHost && e.host1 == kSharedHost) {
      for (uint32_t vm : kHostVm) {
        if (vm != 0 && vm != kHlosVm) add(vm, perm);
      }
      add(kHlosVm, perm);
    } else {
      if (e.host0 >= kHosts || e.host1 >= kHosts) continue;
      uint32_t vm0 = kHostVm[e.host0], vm1 = kHostVm[e.host1];
      if (vm0 == 0 || vm1 == 0) continue;
      add(vm0, perm);
      add(vm1, perm);
      if (vm0 != kHlosVm && vm1 != kHlosVm) add(kHlosVm, 4);
    }
    const tzbsp_ac_mem_range range = {g_smem.base + e.offset, e.size};
    const uint32_t from[] = {kHlosVm};
    if (tzbsp_ac_assign_ranges(&range, sizeof(range), from, sizeof(from), to,
                               n * sizeof(tzbsp_ac_dst_vm)) != 0) {
      tzbsp_log(TZBSP_LOG_FATAL, "Permissions could not be given to RPM for legacy partition");
    }
  }
  return 0;
}

}  // extern "C"
