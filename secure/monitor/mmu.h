// Translation-table builder shared by the monitor (EL3) and the kernel (EL1):
// 4 KiB granule, a 33-bit address space of eight 1 GiB level-1 entries, and
// pools of level-2 and level-3 tables. Regions are kept in a sorted list and
// applied in list order, so a smaller region that starts where a larger one
// starts overrides that part of it.
#ifndef SECURE_MONITOR_MMU_H_
#define SECURE_MONITOR_MMU_H_

#include <stdint.h>

// One region: identity or not, size in KiB (a multiple of 4).
struct tzbsp_mmu_region {
  uint64_t va;
  uint64_t pa;
  uint64_t size_kb;
  uint32_t attr;
  uint32_t reserved;
};
static_assert(sizeof(tzbsp_mmu_region) == 32, "region records are 32 bytes");

// A region whose physical address is this value ends a list.
constexpr uint64_t TZBSP_MMU_REGION_END = 0x1ffffffff;

// Attribute words in use.
constexpr uint32_t TZBSP_MMU_DEVICE_XN = 0x8041;
constexpr uint32_t TZBSP_MMU_NC_XN = 0x8042;
constexpr uint32_t TZBSP_MMU_WB_XN = 0x8045;
constexpr uint32_t TZBSP_MMU_WB_RO_X = 0x8025;
constexpr uint32_t TZBSP_MMU_WB_RO_XN = 0x8065;
constexpr uint32_t TZBSP_MMU_WB_XN_ALL = 0x9045;
constexpr uint32_t TZBSP_MMU_UNMAPPED = 0x800;

constexpr uint32_t TZBSP_MMU_L1_ENTRIES = 8;
constexpr uint32_t TZBSP_MMU_TABLE_ENTRIES = 512;

struct tzbsp_mmu_ctx {
  uint8_t active;
  void* lock_data;
  void (*lock)(void* lock_data);
  void (*unlock)(void* lock_data);
  bool (*is_locked)(void* lock_data);
  uint64_t* l1_table;  // 8 entries
  uint64_t* l2_pool;   // l2_count tables of 512 entries, 4 KiB aligned
  uint32_t l2_count;
  uint64_t* l3_pool;
  uint32_t l3_count;
  uint16_t used[3];  // level-1, level-2 and level-3 tables in use
  tzbsp_mmu_region* regions;
  uint32_t capacity;  // entries, the last reserved for the terminator
};

extern "C" {

// Descriptor bits (AttrIndx, AP, XN, PXN, NS, SH, AF; valid bit for block
// or page) that an attribute word produces.
uint64_t tzbsp_mmu_attr_bits(uint32_t attr);

int tzbsp_mmu_ctx_install(tzbsp_mmu_ctx* ctx);
int tzbsp_mmu_map(uint64_t pa, uint64_t va, uint64_t size_kb, uint32_t attr);
// Adds the records of an end-marked list to the context's list, kept
// sorted, without writing entries: 0, or -1 with no context or no list. A
// list that does not fit stops the CPU.
int tzbsp_mmu_add_records(const tzbsp_mmu_region* list);
int tzbsp_mmu_remap(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr);
int tzbsp_mmu_map_apply(const tzbsp_mmu_region* list);
int tzbsp_mmu_apply(const tzbsp_mmu_region* list);
int tzbsp_mmu_build(tzbsp_mmu_region* list, uint32_t capacity);
// The monitor's build of the kernel's installed EL1 context from the
// kernel's list: as tzbsp_mmu_build, after dropping the context record's
// stale cache lines. -1 when the kernel installed none.
int tzbsp_mmu_build_el1(tzbsp_mmu_region* list, uint32_t capacity);
int tzbsp_mmu_rebuild(void);

int tzbsp_va_to_pa(uint64_t va, uint64_t* pa_out);
void tzbsp_mmu_enable_el3(uint64_t root, uint64_t mair, uint64_t tcr);
void tzbsp_mmu_enable_el1(uint64_t root, uint64_t mair, uint64_t tcr);

}  // extern "C"

#endif  // SECURE_MONITOR_MMU_H_
