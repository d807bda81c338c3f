// Shared memory (SMEM): the region that all the chip's processors share, as
// earlier boot stages laid it out. Fixed buffers sit at its start, then a
// table of dynamically allocated items and their heap; a table of contents
// in its last page describes the protected partitions carved from its top.
// The kernel looks items up, allocates them, checks that every processor
// runs the same major SMEM version and grants the partitions' access rights.
// Every inconsistency of the layout or of a request is fatal (code 8).
#ifndef SECURE_KERNEL_SMEM_H_
#define SECURE_KERNEL_SMEM_H_

#include <stdint.h>

// Fixed buffers and the item table.
constexpr uint32_t SMEM_LAST_FIXED_BUFFER = 8;
constexpr uint32_t SMEM_VERSION_INFO = 3;
constexpr uint32_t SMEM_MAX_ITEM = 480;
constexpr uint32_t SMEM_INVALID = 481;
constexpr uint32_t SMEM_FIXED_AREA_SIZE = 0x21c8;
constexpr uint32_t SMEM_HEAP_INFO_OFFSET = 0xc0;
constexpr uint32_t SMEM_ITEM_TABLE_OFFSET = 0xd0;
constexpr uint32_t SMEM_VERSION_OFFSET = 0x40;
constexpr uint32_t SMEM_VERSION_ENTRIES = 32;
// The kernel's SMEM version; the upper half is the major version.
constexpr uint32_t SMEM_VERSION = 0xb2002;
// The second region: the RPM's message RAM.
constexpr uint64_t SMEM_SECOND_REGION_BASE = 0x68000;
constexpr uint32_t SMEM_SECOND_REGION_SIZE = 0x4000;
// The table of contents in the last page, and the partitions' header.
constexpr uint32_t SMEM_TOC_SIZE = 0x1000;
constexpr uint32_t SMEM_TOC_MAGIC = 0x434f5424;
constexpr uint32_t SMEM_TOC_ENTRY_SIZE = 48;
constexpr uint32_t SMEM_PARTITION_MAGIC = 0x54525024;
constexpr uint32_t SMEM_FATAL_CODE = 8;

// Heap information (fixed buffer 1).
struct smem_heap_info {
  uint32_t initialised;
  uint32_t free_offset;
  uint32_t heap_remaining;
  uint32_t reserved;
};

// One item table entry (fixed buffer 2 holds one per type 0..480).
struct smem_item_entry {
  uint32_t allocated;
  uint32_t offset;
  uint32_t size;
  uint32_t region;  // below 4: the main region; else the second region's base
};
static_assert(sizeof(smem_item_entry) == 16, "item entries are 16 bytes");

// One table-of-contents entry.
struct smem_toc_entry {
  uint32_t offset;
  uint32_t size;
  uint32_t flags;
  uint16_t host0;
  uint16_t host1;
  uint32_t cache_line;
  uint32_t reserved[3];
  uint32_t exclusion[4];
};
static_assert(sizeof(smem_toc_entry) == SMEM_TOC_ENTRY_SIZE, "TOC entries are 48 bytes");

extern "C" {

// Sets the kernel's view up on first use; nothing when already done.
void smem_init(void);
// The buffer of a fixed type (when size is its size), else a heap item of
// that size (allocated on first request); null while SMEM is unavailable.
void* smem_alloc(uint32_t type, uint32_t size);
// The item and its size, or null and size 0 when it is not allocated.
void* smem_get_item(uint32_t type, uint32_t* size);
// Adds version AND mask to the version array of type; true when every
// processor's entry agrees.
bool smem_version_set(uint32_t type, uint32_t version, uint32_t mask);
// Grants every table-of-contents partition to the VMs of its hosts; 0.
int smem_protect_toc_partitions(void);

// Forgets the kernel's view (host tests lay a new SMEM out).
void smem_forget(void);

}  // extern "C"

#endif  // SECURE_KERNEL_SMEM_H_
