#include "secure/kernel/heap.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/monitor_call.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/smc.h"
#include "secure/monitor/mon_lib.h"

namespace {

// A damaged header means the secure world's memory is corrupt: stop.
[[noreturn]] void pool_corrupt() { tzbsp_err_fatal(TZBSP_ERR_NONE); }

void pool_lock(void* area) { tzbsp_spin_lock(static_cast<tzbsp_spin_lock_t*>(area)); }
void pool_unlock(void* area) { tzbsp_spin_unlock(static_cast<tzbsp_spin_lock_t*>(area)); }

uintptr_t align_up(uintptr_t v, uintptr_t a) { return (v + a - 1) & ~(a - 1); }

tzbsp_block_header* hdr(uint8_t* p) { return reinterpret_cast<tzbsp_block_header*>(p); }

uint16_t header_xor(const tzbsp_block_header* h) {
  uint16_t w[4];
  memcpy(w, h, sizeof(w));
  return static_cast<uint16_t>(w[1] ^ w[2] ^ w[3]);
}

bool is_free(const tzbsp_block_header* h) { return (h->state & 0xf) == TZBSP_BLOCK_FREE; }
bool is_last(const tzbsp_block_header* h) { return (h->state & TZBSP_BLOCK_LAST) != 0; }

uint16_t guard_of(const tzbsp_mem_pool* pool, const tzbsp_block_header* h) {
  return is_free(h) ? pool->free_guard : pool->alloc_guard;
}

void seal(const tzbsp_mem_pool* pool, tzbsp_block_header* h) {
  h->guard = static_cast<uint16_t>(header_xor(h) ^ guard_of(pool, h));
}

bool inside(const tzbsp_mem_pool* pool, const uint8_t* p) {
  return p >= pool->first && p < pool->first + pool->total;
}

// A header the pool may trust: inside, aligned, state 0 or 1, guard valid.
void check_block(const tzbsp_mem_pool* pool, uint8_t* p) {
  if (!inside(pool, p) || (reinterpret_cast<uintptr_t>(p) & 15) != 0) pool_corrupt();
  tzbsp_block_header* h = hdr(p);
  if ((h->state & 0xf) > 1) pool_corrupt();
  if (static_cast<uint16_t>(h->guard ^ header_xor(h)) != guard_of(pool, h)) pool_corrupt();
}

// The validated block after p; the one after the last is the first.
uint8_t* next_block(const tzbsp_mem_pool* pool, uint8_t* p) {
  tzbsp_block_header* h = hdr(p);
  uint8_t* n = is_last(h) ? pool->first : p + h->size;
  check_block(pool, n);
  return n;
}

void check_key(const tzbsp_mem_pool* pool, const tzbsp_mem_pool_desc* desc) {
  if (pool == nullptr || desc == nullptr || desc->keys == nullptr) pool_corrupt();
  if (pool->key_slot >= TZBSP_POOL_MAX || pool->key != desc->keys[pool->key_slot]) pool_corrupt();
}

void reset_to_one_block(tzbsp_mem_pool* pool) {
  tzbsp_block_header* h = hdr(pool->first);
  h->slack = 0;
  h->state = TZBSP_BLOCK_FREE | TZBSP_BLOCK_LAST;
  h->size = pool->total;
  seal(pool, h);
  pool->blocks = 1;
  pool->rover = pool->first;
}

void fill_random(void* out, uint32_t n) {
  if (tzbsp_get_random(static_cast<uint8_t*>(out), n) < n) pool_corrupt();
}

}  // namespace

extern "C" {

int tzbsp_mem_pool_init(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, void* memory,
                        uint32_t length) {
  if (pool == nullptr || desc == nullptr || desc->keys == nullptr || desc->slots == nullptr ||
      desc->next >= TZBSP_POOL_MAX) {
    pool_corrupt();
  }
  if (pool->key != 0 && pool->key_slot < TZBSP_POOL_MAX &&
      pool->key == desc->keys[pool->key_slot]) {
    return 1;
  }
  memset(pool, 0, sizeof(*pool));
  if (memory == nullptr || length <= 30) pool_corrupt();
  uintptr_t mem = reinterpret_cast<uintptr_t>(memory);
  uintptr_t area = align_up(mem, 16);
  uintptr_t first = align_up(area + TZBSP_POOL_LOCK_AREA, 16);
  if (first + 16 > mem + length) pool_corrupt();
  memset(reinterpret_cast<void*>(area), 0, TZBSP_POOL_LOCK_AREA);
  pool->lock_area = reinterpret_cast<void*>(area);
  pool->lock = pool_lock;
  pool->unlock = pool_unlock;
  pool->first = reinterpret_cast<uint8_t*>(first);
  pool->rover = pool->first;
  pool->total = static_cast<uint32_t>((mem + length - first) & ~uintptr_t{15});

  uint16_t slot = desc->slots[desc->next];
  if (slot >= TZBSP_POOL_MAX) pool_corrupt();
  pool->key_slot = slot;
  fill_random(&desc->keys[slot], 4);
  pool->key = desc->keys[slot];
  fill_random(&pool->free_guard, 2);
  fill_random(&pool->alloc_guard, 2);
  ++desc->next;
  reset_to_one_block(pool);
  pool->used = 0;
  pool->most_used = 0;
  pool->largest = 0;
  return 1;
}

void* tzbsp_mem_pool_alloc(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, uint32_t size) {
  if (pool == nullptr || size == 0 || size > pool->total) return nullptr;
  pool->lock(pool->lock_area);
  check_key(pool, desc);
  if (pool->first == nullptr) pool_corrupt();
  uint32_t need = (size + 23) & ~uint32_t{15};

  check_block(pool, pool->rover);
  int32_t n = pool->blocks;
  uint8_t* next = next_block(pool, pool->rover);
  while (n > 0) {
    uint8_t* cur = pool->rover;
    tzbsp_block_header* c = hdr(cur);
    if (c->size == 0 || hdr(next)->size == 0) pool_corrupt();
    if (is_free(c)) {
      while (c->size < need && is_free(hdr(next)) && next > cur) {
        tzbsp_block_header* nh = hdr(next);
        bool last = is_last(nh);
        c->size += nh->size;
        c->state =
            static_cast<uint8_t>((c->state & ~TZBSP_BLOCK_LAST) | (last ? TZBSP_BLOCK_LAST : 0));
        --pool->blocks;
        memset(nh, 0, sizeof(*nh));
        seal(pool, c);
        next = next_block(pool, cur);
      }
      if (c->size >= need) {
        if (c->size > need) {
          tzbsp_block_header* rest = hdr(cur + need);
          rest->slack = 0;
          rest->state = static_cast<uint8_t>(TZBSP_BLOCK_FREE | (c->state & TZBSP_BLOCK_LAST));
          rest->size = c->size - need;
          seal(pool, rest);
          c->size = need;
          c->state &= static_cast<uint8_t>(~TZBSP_BLOCK_LAST);
          ++pool->blocks;
        }
        c->state &= static_cast<uint8_t>(~0xf);
        c->slack = static_cast<uint8_t>(need - size - 8);
        seal(pool, c);
        pool->rover = next_block(pool, cur);
        pool->used += size;
        if (pool->used > pool->total) pool_corrupt();
        if (pool->used > pool->most_used) pool->most_used = pool->used;
        if (size > pool->largest) pool->largest = size;
        pool->unlock(pool->lock_area);
        return cur + sizeof(tzbsp_block_header);
      }
    }
    pool->rover = next;
    next = next_block(pool, next);
    --n;
  }
  pool->unlock(pool->lock_area);
  return nullptr;
}

int tzbsp_mem_pool_free(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, void* ptr) {
  check_key(pool, desc);
  if (ptr == nullptr) return 1;
  pool->lock(pool->lock_area);
  uint8_t* p = static_cast<uint8_t*>(ptr) - sizeof(tzbsp_block_header);
  if (!inside(pool, p) || (reinterpret_cast<uintptr_t>(p) & 15) != 0) pool_corrupt();
  tzbsp_block_header* h = hdr(p);
  if ((h->state & 0xf) != 0 || h->size <= 7 || h->slack >= 16) pool_corrupt();
  if (h->size > static_cast<uint32_t>(pool->first + pool->total - p)) pool_corrupt();
  if (static_cast<uint16_t>(h->guard ^ header_xor(h)) != pool->alloc_guard) pool_corrupt();
  uint32_t requested = h->size - h->slack - 8;
  if (pool->used < requested) pool_corrupt();
  pool->used -= requested;
  h->state |= TZBSP_BLOCK_FREE;
  h->slack = 0;
  if (p < pool->rover) pool->rover = p;
  seal(pool, h);
  if (pool->used == 0) reset_to_one_block(pool);
  pool->unlock(pool->lock_area);
  return 1;
}

void* tzbsp_mem_pool_realloc(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, void* ptr,
                             uint32_t size) {
  if (ptr == nullptr) return tzbsp_mem_pool_alloc(pool, desc, size);
  if (size == 0) {
    tzbsp_mem_pool_free(pool, desc, ptr);
    return nullptr;
  }
  void* fresh = tzbsp_mem_pool_alloc(pool, desc, size);
  if (fresh == nullptr) return nullptr;
  uint32_t old = tzbsp_mem_pool_block_size(ptr);
  memcpy(fresh, ptr, size < old ? size : old);
  tzbsp_mem_pool_free(pool, desc, ptr);
  return fresh;
}

int tzbsp_mem_pool_deinit(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc) {
  check_key(pool, desc);
  memset(pool, 0, sizeof(*pool));
  return 1;
}

// The bytes the caller may use: the block less its header and slack.
uint32_t tzbsp_mem_pool_block_size(const void* ptr) {
  if (ptr == nullptr) return 0;
  const tzbsp_block_header* h = reinterpret_cast<const tzbsp_block_header*>(
      static_cast<const uint8_t*>(ptr) - sizeof(tzbsp_block_header));
  return h->size - 8 - h->slack;
}

}  // extern "C"

// The kernel heap.
namespace {

uint32_t g_heap_keys[TZBSP_POOL_MAX] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
uint16_t g_heap_slots[TZBSP_POOL_MAX] = {0, 1, 2, 3, 4};
tzbsp_mem_pool_desc g_heap_desc = {g_heap_keys, g_heap_slots, 0};
tzbsp_mem_pool g_heap;
bool g_heap_ready;

bool heap_ready() {
  if (g_heap_ready) return true;
  void* mem = phys_ptr(TZBSP_HEAP_BASE, TZBSP_HEAP_SIZE);
  if (mem == nullptr) return false;
  tzbsp_mem_pool_init(&g_heap, &g_heap_desc, mem, static_cast<uint32_t>(TZBSP_HEAP_SIZE));
  g_heap_ready = true;
  return true;
}

}  // namespace

extern "C" {

tzbsp_mem_pool* tzbsp_heap_pool(void) { return g_heap_ready ? &g_heap : nullptr; }

void tzbsp_heap_deinit(void) {
  memset(&g_heap, 0, sizeof(g_heap));
  for (uint32_t& k : g_heap_keys) k = 0xffffffff;
  g_heap_desc.next = 0;
  g_heap_ready = false;
}

int tzbsp_heap_alloc(uint32_t size, void** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (!heap_ready()) return -1;
  void* p = tzbsp_mem_pool_alloc(&g_heap, &g_heap_desc, size);
  if (p == nullptr) {
    tzbsp_dal_msg(0, "OUT OF MEMORY");
    return -1;
  }
  *out = p;
  return 0;
}

int tzbsp_heap_free(void* ptr) {
  if (ptr == nullptr) return 0;
  if (!g_heap_ready) pool_corrupt();
  tzbsp_mem_pool_free(&g_heap, &g_heap_desc, ptr);
  return 0;
}

int tzbsp_heap_realloc(uint32_t size, void** inout) {
  if (inout == nullptr) {
    tzbsp_dal_msg(0, "NULL Pointer for memory reference");
    return -1;
  }
  if (!g_heap_ready) {
    tzbsp_dal_msg(0, "Heap is not initialized ");
    return -1;
  }
  void* p = tzbsp_mem_pool_realloc(&g_heap, &g_heap_desc, *inout, size);
  if (p == nullptr && size != 0) {
    tzbsp_dal_msg(0, "CANNOT BE RESIZED");
    return -1;
  }
  *inout = p;
  return 0;
}

uint32_t tzbsp_heap_copy(void* dst, uint32_t dst_size, const void* src, uint32_t src_size) {
  return static_cast<uint32_t>(tzbsp_memcpy_bounded(dst, dst_size, src, src_size));
}

void* tzbsp_malloc(size_t size) {
  void* p = nullptr;
  if (size > 0xffffffffu || tzbsp_heap_alloc(static_cast<uint32_t>(size), &p) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{0x7000127}, uint64_t{size},
              uint64_t{tzbsp_get_cur_smc_id()}, tzbsp_listener_request_id());
    return nullptr;
  }
  return p;
}

void tzbsp_free(void* ptr) { tzbsp_heap_free(ptr); }

}  // extern "C"

// Hardware register regions and the DDR region list.
namespace {

constexpr uint32_t kRegionMapAttr = 0x9041;
constexpr uint32_t kUnmappedAttr = 0x800;
constexpr uint32_t kEvtBadRegion = 0x7000029;

const tzbsp_hw_region kHwRegions[TZBSP_HW_REGIONS] = {
    {0x00070000, 0x00070000, 8, 0}, {0x00072000, 0x00072000, 8, 0}, {0x00074000, 0x00074000, 8, 0},
    {0x00076000, 0x00076000, 4, 0}, {0x00081000, 0x00081000, 4, 0},
};

int remap_region(uint32_t id, uint32_t attributes) {
  tzbsp_hw_region r;
  if (tzbsp_get_hw_region(id, &r) != 0) return -1;
  int rc = tzbsp_mmu_remap(r.virt, r.phys, r.size_kb, attributes);
  tzbsp_mon_call(TZBSP_MON_TLBI_EL1);
  return rc;
}

}  // namespace

extern "C" {

tzbsp_ddr_region_list g_tzbsp_ddr_regions;

int tzbsp_get_hw_region(uint32_t id, tzbsp_hw_region* out) {
  if (id >= TZBSP_HW_REGIONS || out == nullptr) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{kEvtBadRegion});
    return -1;
  }
  *out = kHwRegions[id];
  return 0;
}

int tzbsp_map_hw_region(uint32_t id) { return remap_region(id, kRegionMapAttr); }
int tzbsp_unmap_hw_region(uint32_t id) { return remap_region(id, kUnmappedAttr); }

void tzbsp_unmap_hw_regions(void) {
  for (uint32_t id = 0; id < TZBSP_HW_REGIONS; ++id) tzbsp_unmap_hw_region(id);
}

int tzbsp_is_range_in_region_list(uint64_t address, uint32_t length) {
  const tzbsp_ddr_region_list& l = g_tzbsp_ddr_regions;
  uint64_t end = address + length;
  for (uint32_t i = 0; i < l.count && i < 4; ++i) {
    uint64_t base = l.regions[i].base;
    uint64_t top = base + l.regions[i].size;
    if (base <= address && address < top && base < end && end <= top) return 1;
  }
  return 0;
}

int tzbsp_region_list_span(uint64_t* lowest, uint64_t* highest) {
  const tzbsp_ddr_region_list& l = g_tzbsp_ddr_regions;
  if (lowest == nullptr || highest == nullptr || l.count == 0) return 0;
  uint64_t lo = UINT64_MAX, hi = 0;
  for (uint32_t i = 0; i < l.count && i < 4; ++i) {
    if (l.regions[i].base < lo) lo = l.regions[i].base;
    if (l.regions[i].base + l.regions[i].size > hi) hi = l.regions[i].base + l.regions[i].size;
  }
  *lowest = lo;
  *highest = hi;
  return 1;
}

int tzbsp_dal_mem_create(uint32_t attributes, uint64_t virt, uint64_t phys, uint32_t size,
                         tzbsp_dal_mem** out, tzbsp_dal_mem* desc_memory) {
  if (out == nullptr) return -1;
  *out = nullptr;
  void* raw = nullptr;
  uint64_t address;
  if ((attributes & TZBSP_DAL_MEM_GIVEN_VA) == 0) {
    if (virt != UINT64_MAX || phys != UINT64_MAX) return -1;
    raw = tzbsp_malloc(uint64_t{size} + 28);
    address = raw ? align_up(reinterpret_cast<uintptr_t>(raw), 32) : 0;
  } else {
    address = virt;
  }
  tzbsp_dal_mem* d = desc_memory;
  uint32_t flags = (attributes & ~0x40000000u) | 3;
  if (d == nullptr) {
    d = static_cast<tzbsp_dal_mem*>(tzbsp_malloc(sizeof(tzbsp_dal_mem)));
    flags |= TZBSP_DAL_MEM_KERNEL_DESC;
  }
  if (d == nullptr) {
    tzbsp_free(raw);
    return -1;
  }
  memset(d, 0, sizeof(*d));
  if (address == 0) {
    tzbsp_dal_msg(0, "MMU SW Config Error");
    if (flags & TZBSP_DAL_MEM_KERNEL_DESC) tzbsp_free(d);
    return -1;
  }
  d->flags = flags;
  d->magic = TZBSP_DAL_MEM_MAGIC;
  d->self = d;
  d->size = size;
  d->base = d->virt = d->phys = address;
  d->raw = raw;
  *out = d;
  return 0;
}

int tzbsp_dal_mem_info(tzbsp_dal_mem* handle, tzbsp_dal_mem_info_t* info) {
  tzbsp_dal_mem* d =
      reinterpret_cast<tzbsp_dal_mem*>(reinterpret_cast<uintptr_t>(handle) & ~uintptr_t{1});
  if (d == nullptr || info == nullptr || d->magic != TZBSP_DAL_MEM_MAGIC) return -1;
  info->virt = d->virt;
  info->phys = d->phys;
  info->size = d->size;
  info->size2 = d->size;
  info->flags = d->flags & 0xffff0;
  return 0;
}

int tzbsp_dal_cache_op_valid(uint32_t code) { return (code >= 1 && code <= 3) ? 0 : -1; }

uint32_t tzbsp_dal_mem_magic(void) { return TZBSP_DAL_MEM_MAGIC; }

}  // extern "C"
