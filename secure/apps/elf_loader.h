// The trusted-app ELF loader and the secure-app region it loads into.
//
// An image the normal world has placed in its own memory is read (ELF header,
// program headers and hash segment gathered into one metadata blob),
// authenticated as peripheral subsystem 7, copied into pages of the
// secure-app region at a randomised virtual address that keeps the 2 MiB
// offset of its physical pages (on the host, at the pages' own addresses), checked against the
// authenticated segment digests, relocated (relative relocations only) and described in seven
// region records. The region's pages are tracked in two bitmaps: one bit per
// physical 4 KiB page, and one bit per page of the virtual placement regions.
#ifndef SECURE_APPS_ELF_LOADER_H_
#define SECURE_APPS_ELF_LOADER_H_

#include <stdint.h>

#include "secure/apps/app_deps.h"
#include "secure/apps/pil.h"

// The loader's two 16-byte markers (15 printable characters and a zero). A
// marker at the end of an image's first executable segment selects the pool
// the image is placed in: the first the protected pool, the second the
// general part of the region; it must survive the load unchanged.
extern const char kTzbspLoaderMarkerPool[16];
extern const char kTzbspLoaderMarkerGeneral[16];

constexpr uint32_t TZBSP_ELF_MAX_PHDRS = 8;  // 8 or more program headers are refused
constexpr uint32_t TZBSP_ELF_HASH_SEGMENT = 0x2000000, TZBSP_ELF_SEGMENT_TYPE_MASK = 0x7000000;
constexpr uint32_t TZBSP_PIL_APP_SUBSYS = 7;  // the subsystem id the loader authenticates as

// One program header, of either ELF class.
struct tzbsp_elf_phdr {
  uint32_t type;
  uint32_t flags;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t paddr;
  uint64_t filesz;
  uint64_t memsz;
};

// What tzbsp_elf_read_meta reports: the blob (ELF header, program headers,
// hash segment) lives in the secure-app pool until tzbsp_app_pool_free.
struct tzbsp_elf_meta {
  uint32_t phnum;
  uint64_t entry;
  uint64_t blob;  // virtual address in the secure-app pool
  uint64_t blob_len;
  tzbsp_elf_phdr phdrs[TZBSP_ELF_MAX_PHDRS];
};

// Loader options (the app manager's modes map onto them).
struct tzbsp_elf_options {
  bool is64;
  bool kernel_only;  // the image's pages stay inaccessible from EL0
  bool phys_entry;   // the image runs at its physical addresses
  bool want_hash;    // report the 32-byte image hash
};

// A virtual placement region: base, size and the index of its first word in
// the placement bitmap.
struct tzbsp_vregion {
  uint64_t base;
  uint32_t size;
  uint32_t first_word;
};

// The loader's working set of the last load; the app manager copies it.
struct tzbsp_elf_state {
  tzbsp_region_record records[TZBSP_IMAGE_REGIONS];
  uint64_t lowest_virt;
  uint64_t lowest_phys;
  uint64_t size;
  uint64_t entry;
};
extern "C" tzbsp_elf_state g_tzbsp_elf;

extern "C" {

// Reads the metadata of the image whose first bytes are at `image` (meta_len
// 0: the whole ELF file of image_len bytes; otherwise a ready metadata block
// of meta_len bytes followed by the loadable segments back to back). 0, or
// -1, -58 (8 or more program headers), -20 (no hash segment), -21 (no pool
// memory), -22 (an overflowing hash segment).
int tzbsp_elf_read_meta(const uint8_t* image, bool is64, uint64_t meta_len, uint64_t image_len,
                        tzbsp_elf_meta* meta);

// Loads the image at `image` (normal-world memory): 0 and the records, entry
// and (when asked) hash in `out`, or a negative code; on failure nothing of
// the image stays allocated.
int tzbsp_elf_load_image(uint64_t image, uint64_t meta_len, uint64_t image_len,
                         const tzbsp_elf_options* options, tzbsp_loaded_image* out);

// Declares the secure-app region once: 0, -42 (already declared), -276 (not
// 2 MiB-aligned start), -99 (bad size), -79 (above 90 MiB), -40 (not
// normal-world memory), -81 (not kernel-listed memory), -3 (protection
// failed), -277, -274, -57, -273 (set-up failures).
int tzbsp_app_region_set(uint64_t start, uint64_t size);

// Physical pages of the region: the address or 0.
uint64_t tzbsp_app_phys_alloc(uint64_t size, uint32_t selector);
// Returns physical pages of the region (no placement, no remapping).
void tzbsp_app_phys_free(uint64_t phys, uint64_t size);
// Pages placed at a random virtual address and mapped kernel-only
// read-write: 0, -16 (null outputs) or -0x4000012.
int tzbsp_app_mem_alloc(uint64_t size, uint64_t* virt, uint64_t* phys, uint32_t selector);
void tzbsp_app_mem_release(uint64_t virt, uint64_t phys, uint64_t size, bool remap);
void tzbsp_app_regions_release(tzbsp_region_record* records, bool remap);
// Pool memory for metadata blobs and sealing buffers: a virtual address or 0.
uint64_t tzbsp_app_pool_alloc(uint64_t size);
int tzbsp_app_pool_free(uint64_t virt, uint64_t size, bool remap);
// The kernel's pointer to pool or image memory at a virtual address of the
// region, or null.
void* tzbsp_app_mem_ptr(uint64_t virt, uint64_t size);
// Pages of the region in use (the placement bitmap's own included).
uint64_t tzbsp_app_region_pages_used(void);

int tzbsp_vregion_add(uint64_t base, uint64_t size);
int tzbsp_vregion_find(uint64_t address, uint64_t size);

// Host tests: forget the region and every allocation.
void tzbsp_elf_loader_reset(void);

}  // extern "C"

#endif  // SECURE_APPS_ELF_LOADER_H_
