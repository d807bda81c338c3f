// The kernel heap: a guarded memory pool whose every block header carries a
// random guard word, the hardware register regions that drivers map only
// while they use them, the DDR region list that buffers are checked against,
// and the device layer's memory objects.
#ifndef SECURE_KERNEL_HEAP_H_
#define SECURE_KERNEL_HEAP_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/kernel/target_layout.h"

// One pool. The key must equal the descriptor's key slot for every
// operation; guards are drawn from the random-number generator at start-up.
struct tzbsp_mem_pool {
  uint32_t key;
  uint8_t* first;
  uint8_t* rover;
  int32_t blocks;
  uint32_t total;
  uint32_t used;
  uint32_t most_used;
  uint32_t largest;
  void (*lock)(void* area);
  void (*unlock)(void* area);
  void* lock_area;
  uint16_t free_guard;
  uint16_t alloc_guard;
  uint16_t key_slot;
};

// Serves at most five pools; `next` counts the pools set up with it.
struct tzbsp_mem_pool_desc {
  uint32_t* keys;
  uint16_t* slots;
  uint16_t next;
};

constexpr uint32_t TZBSP_POOL_MAX = 5;
constexpr uint32_t TZBSP_POOL_LOCK_AREA = 128;
constexpr uint8_t TZBSP_BLOCK_FREE = 1;
constexpr uint8_t TZBSP_BLOCK_LAST = 0x10;

// Block header (8 bytes) in front of every block; blocks are 16-aligned.
struct tzbsp_block_header {
  uint16_t guard;
  uint8_t slack;
  uint8_t state;  // bits 0-3 state (1 free, 0 allocated), bit 4 last block
  uint32_t size;  // including the header, a multiple of 16
};
static_assert(sizeof(tzbsp_block_header) == 8, "block headers are 8 bytes");

// The kernel heap's segment (the start of the heap-and-locks region of the
// target's memory map).
constexpr uint64_t TZBSP_HEAP_BASE = tzbsp_layout::kKernelHeapAndLocks;
constexpr uint64_t TZBSP_HEAP_SIZE = 0x3b000;

// Hardware register region descriptor (virtual = physical).
struct tzbsp_hw_region {
  uint64_t virt;
  uint64_t phys;
  uint64_t size_kb;
  uint64_t reserved;
};
constexpr uint32_t TZBSP_HW_REGIONS = 5;

// DDR regions from the boot chain's description of main memory.
struct tzbsp_ddr_region {
  uint64_t base;
  uint64_t size;
};
struct tzbsp_ddr_region_list {
  tzbsp_ddr_region regions[4];
  uint32_t count;
};

// Device-layer memory object (64 bytes).
constexpr uint32_t TZBSP_DAL_MEM_MAGIC = 0xdefadefa;
constexpr uint32_t TZBSP_DAL_MEM_GIVEN_VA = 0x400000;
constexpr uint32_t TZBSP_DAL_MEM_KERNEL_DESC = 0x80000000;
struct tzbsp_dal_mem {
  uint32_t flags;
  uint32_t magic;
  tzbsp_dal_mem* self;
  uint32_t size;
  uint32_t reserved;
  uint64_t base;
  uint64_t virt;
  uint64_t phys;
  void* raw;
  uint64_t reserved2;
};
static_assert(sizeof(tzbsp_dal_mem) == 64, "device-layer memory objects are 64 bytes");

struct tzbsp_dal_mem_info_t {
  uint64_t virt;
  uint64_t phys;
  uint32_t size;
  uint32_t size2;
  uint32_t flags;
};

extern "C" {

// The pool. Every detected inconsistency is a fatal stop.
int tzbsp_mem_pool_init(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, void* memory,
                        uint32_t length);
void* tzbsp_mem_pool_alloc(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, uint32_t size);
int tzbsp_mem_pool_free(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, void* ptr);
void* tzbsp_mem_pool_realloc(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc, void* ptr,
                             uint32_t size);
int tzbsp_mem_pool_deinit(tzbsp_mem_pool* pool, tzbsp_mem_pool_desc* desc);
uint32_t tzbsp_mem_pool_block_size(const void* ptr);

// The kernel heap (tzbsp_malloc and tzbsp_free are in kernel_deps.h).
int tzbsp_heap_alloc(uint32_t size, void** out);
int tzbsp_heap_free(void* ptr);
int tzbsp_heap_realloc(uint32_t size, void** inout);
uint32_t tzbsp_heap_copy(void* dst, uint32_t dst_size, const void* src, uint32_t src_size);
// The kernel pool (for statistics and tests), null before the first use.
tzbsp_mem_pool* tzbsp_heap_pool(void);
// Forgets the kernel pool; the next allocation sets it up again over the
// segment (host tests, whose simulated memory is cleared between cases).
void tzbsp_heap_deinit(void);

// Hardware register regions (map and unmap are in kernel_deps.h).
int tzbsp_get_hw_region(uint32_t id, tzbsp_hw_region* out);
void tzbsp_unmap_hw_regions(void);

// The DDR region list.
extern tzbsp_ddr_region_list g_tzbsp_ddr_regions;
int tzbsp_is_range_in_region_list(uint64_t address, uint32_t length);
int tzbsp_region_list_span(uint64_t* lowest, uint64_t* highest);

// Device-layer memory objects.
int tzbsp_dal_mem_create(uint32_t attributes, uint64_t virt, uint64_t phys, uint32_t size,
                         tzbsp_dal_mem** out, tzbsp_dal_mem* desc_memory);
int tzbsp_dal_mem_info(tzbsp_dal_mem* handle, tzbsp_dal_mem_info_t* info);
int tzbsp_dal_cache_op_valid(uint32_t code);
uint32_t tzbsp_dal_mem_magic(void);

}  // extern "C"

#endif  // SECURE_KERNEL_HEAP_H_
