// The trusted-app ELF loader and the secure-app region (elf_loader.h).
//
// The kernel reaches the region's pages through its one-to-one view of
// physical memory (phys_ptr); the randomised virtual addresses are what the
// app sees (on the host, where app code is host code, the pages' own).
// Every virtual range the region hands out is kept in a small table so that
// it can be translated back.
#include "secure/apps/elf_loader.h"

#include <string.h>

#include "secure/access/ac_lock.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sched.h"
#include "secure/monitor/mon_lib.h"

const char kTzbspLoaderMarkerPool[16] = "vx7 pool image!";
const char kTzbspLoaderMarkerGeneral[16] = "vx7 wide image!";

extern "C" {
tzbsp_elf_state g_tzbsp_elf;
}

namespace {

constexpr uint64_t kPage = 0x1000, k2M = 0x200000, kMaxRegion = 0x5A00000;
constexpr uint32_t kRegionPages = kMaxRegion / kPage;
constexpr uint32_t kVregions = 4;  // the loader table's capacity
constexpr uint32_t kRounds = 100;

// Loader events.
enum : uint32_t {
  kEvLoaded = 0x4000023,
  kEvAllocFailed = 0x4000024,
  kEvSegOverflow = 0x400003d,
  kEvMarkerOverflow = 0x400003e,
  kEvMarkerOutside = 0x4000040,
  kEvSegOffset = 0x4000041,
  kEvSegOverflow2 = 0x4000042,
  kEvSegOutside = 0x4000043,
  kEvSegFileSize = 0x4000044,
  kEvMetaShort = 0x4000046,
  kEvPhdrCount = 0x4000047,
  kEvMetaLen = 0x4000048,
  kEvMetaNoMem = 0x4000049,
  kEvBlobNoMem = 0x400004a,
  kEvImageShort = 0x400004b,
  kEvPhdrOverflow = 0x400004c,
  kEvPhdrOutside = 0x400004d,
  kEvNoHash = 0x400004e,
  kEvHashOverflow = 0x400004f,
  kEvHashInHeaders = 0x4000050,
  kEvHashOutside = 0x4000051,
  kEvIdent = 0x4000052,
  kEvRelPlace = 0x4000053,
  kEvRelValue = 0x4000054,
  kEvLenOverflow = 0x4000055,
  kEvAddrOverflow = 0x4000056,
  kEvNotNs = 0x4000057,
  kEvMeta = 0x4000058,
  kEvAuth = 0x4000059,
  kEvTooFew = 0x400005a,
  kEvAlloc = 0x400005b,
  kEvSegments = 0x400005c,
  kEvMarkerGone = 0x400005d,
  kEvSetRegion = 0x400005f,
  kEvReset = 0x4000060,
  kEvReloc = 0x4000061,
  kEvRelPlaceWrap = 0x4000062,
  kEvRelValueWrap = 0x4000063,
  kEvFewLoadable = 0x4000065,
  // Memory events.
  kEvPagesOutside = 0x400000a,
  kEvVaToPa = 0x400000b,
  kEvReleaseOutside = 0x400000c,
  kEvDrawsExhausted = 0x400000d,
  kEvDrawFailed = 0x400000e,
  kEvPlacement = 0x4000068,
  kEvNoPages = 0x4000069,
  kEvNullOut = 0x400006a,
  kEvMapFailed = 0x400006c,
};

void ev(uint32_t e) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{e}); }
void ev(uint32_t e, uint64_t a) { tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{e}, a); }
void ev(uint32_t e, uint64_t a, uint64_t b) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", uint64_t{e}, a, b);
}
void ev(uint32_t e, uint64_t a, uint64_t b, uint64_t c) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{e}, a, b, c);
}
void ev(uint32_t e, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx %lx)", uint64_t{e}, a, b, c, d);
}

#if defined(TZBSP_TARGET_QEMU)
// On the target the kernel's one-to-one view of the region's pages stays
// mapped, kernel-only: the kernel and the board's device models (the crypto
// engine's DMA among them) reach physical memory through it. Images are
// placed in an alias of the region instead, a fixed multiple of 2 MiB away
// (so placed pages keep their offset in 2 MiB), and a released range's
// placement is unmapped, with or without the remap.
constexpr uint64_t kPlacementAlias = 0x100000000;
constexpr bool kPlaceAtPhysical = false;
#else
// On the host the kernel and host-compiled app code both reach an app's
// memory through phys_ptr of the app's own addresses, which the host's
// memory resolves one to one: pages are placed at their physical addresses.
constexpr uint64_t kPlacementAlias = 0;
constexpr bool kPlaceAtPhysical = true;
#endif

struct app_region {
  bool declared;
  uint64_t start, size;
  uint64_t general_start, general_size;
  uint64_t sub_base, sub_size;  // the protected sub-region, 0 when disabled
};
app_region g_region;
uint32_t g_phys_bits[kRegionPages / 32];  // one bit per page of the region
tzbsp_vregion g_vregions[kVregions];
uint32_t g_vregion_count;
uint32_t g_place_words;   // words of the placement bitmap
uint64_t g_place_bitmap;  // its physical (and kernel) address

// Virtual ranges handed out, for translation back to physical pages.
struct mapping {
  uint64_t virt, phys, size;
};
constexpr uint32_t kMappings = 64;
mapping g_mappings[kMappings];

// Pages covering size bytes, without wrapping for sizes near 2^64.
uint64_t pages_of(uint64_t size) { return size / kPage + (size % kPage != 0 ? 1 : 0); }

bool bit(const uint32_t* bits, uint64_t i) { return (bits[i / 32] >> (i % 32)) & 1; }
void set_bits(uint32_t* bits, uint64_t first, uint64_t n, bool on) {
  for (uint64_t i = first; i < first + n; ++i) {
    if (on) {
      bits[i / 32] |= 1u << (i % 32);
    } else {
      bits[i / 32] &= ~(1u << (i % 32));
    }
  }
}
bool all_free(const uint32_t* bits, uint64_t first, uint64_t n) {
  for (uint64_t i = first; i < first + n; ++i) {
    if (bit(bits, i)) return false;
  }
  return true;
}

uint32_t* place_bits() {
  return static_cast<uint32_t*>(phys_ptr(g_place_bitmap, uint64_t{g_place_words} * 4));
}

uint64_t place_pages() { return uint64_t{g_place_words} * 32; }

// The placement page index of a virtual address, or -1 outside every region.
int64_t place_index(uint64_t virt, uint64_t n) {
  int r = tzbsp_vregion_find(virt, n * kPage);
  if (r < 0) return -1;
  return int64_t{g_vregions[r].first_word} * 32 +
         static_cast<int64_t>((virt - g_vregions[r].base) / kPage);
}

bool va_to_pa(uint64_t virt, uint64_t* phys) {
  for (const mapping& m : g_mappings) {
    if (m.size != 0 && virt >= m.virt && virt - m.virt < m.size) {
      *phys = m.phys + (virt - m.virt);
      return true;
    }
  }
  return false;
}

// Drops the mappings none of whose placement pages are in use any more.
void forget_free_mappings() {
  uint32_t* bits = place_bits();
  for (mapping& m : g_mappings) {
    if (m.size == 0) continue;
    int64_t first = place_index(m.virt, pages_of(m.size));
    if (first < 0 || bits == nullptr || all_free(bits, first, pages_of(m.size))) m = {};
  }
}

uint32_t access_code(uint64_t perm) {
  return 4 | ((perm & TZBSP_PERM_X) ? 1 : 0) | ((perm & TZBSP_PERM_W) ? 2 : 0);
}

uint64_t rd(const uint8_t* p, bool is64) {
  if (is64) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
  }
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

void parse_phdr(const uint8_t* p, bool is64, tzbsp_elf_phdr* h) {
  h->type = rd32(p);
  if (is64) {
    h->flags = rd32(p + 4);
    h->offset = rd(p + 8, true);
    h->vaddr = rd(p + 16, true);
    h->paddr = rd(p + 24, true);
    h->filesz = rd(p + 32, true);
    h->memsz = rd(p + 40, true);
  } else {
    h->offset = rd32(p + 4);
    h->vaddr = rd32(p + 8);
    h->paddr = rd32(p + 12);
    h->filesz = rd32(p + 16);
    h->memsz = rd32(p + 20);
    h->flags = rd32(p + 24);
  }
}

bool is_hash(const tzbsp_elf_phdr& h) {
  return (h.flags & TZBSP_ELF_SEGMENT_TYPE_MASK) == TZBSP_ELF_HASH_SEGMENT;
}
bool is_loadable(const tzbsp_elf_phdr& h) { return h.type == 1 && !is_hash(h); }

// a + b, false when it wraps.
bool add_ok(uint64_t a, uint64_t b, uint64_t* sum) { return !__builtin_add_overflow(a, b, sum); }

// The metadata blob and the image memory of one load, released together.
struct load_job {
  tzbsp_elf_meta meta;
  bool have_blob;
  uint64_t virt, phys, span;
  bool have_mem;
};

void drop_blob(load_job& j) {
  if (j.have_blob) tzbsp_app_pool_free(j.meta.blob, j.meta.blob_len, false);
  j.have_blob = false;
}

// A failure after the segments were placed: the whole allocation goes back,
// the records are cleared.
void drop_all(load_job& j, bool remap) {
  drop_blob(j);
  if (j.have_mem) tzbsp_app_mem_release(j.virt, j.phys, j.span, remap);
  j.have_mem = false;
  memset(g_tzbsp_elf.records, 0, sizeof(g_tzbsp_elf.records));
}

// Where segment i's file bytes lie in the image buffer (offset from its
// start): p_offset for a whole ELF file, otherwise back to back after the
// metadata block.
uint64_t file_location(const load_job& j, uint64_t meta_len, uint32_t index) {
  if (meta_len == 0) return j.meta.phdrs[index].offset;
  uint64_t at = meta_len;
  for (uint32_t k = 0; k < index; ++k) {
    if (is_loadable(j.meta.phdrs[k])) at += j.meta.phdrs[k].filesz;
  }
  return at;
}

struct marker_hit {
  int kind;  // 0 none, 1 pool marker, 2 general marker
  uint32_t segment;
  uint64_t offset;
};

void find_marker(const uint8_t* bytes, uint64_t n, uint32_t segment, marker_hit* hit) {
  if (n >= 16 && memcmp(bytes + n - 16, kTzbspLoaderMarkerPool, 16) == 0) {
    *hit = {1, segment, n - 16};
    return;
  }
  if (n >= 16 && memcmp(bytes + n - 16, kTzbspLoaderMarkerGeneral, 16) == 0) {
    *hit = {2, segment, n - 16};
    return;
  }
  if (n < 16) return;
  for (uint64_t at = 0; at + 16 <= n; ++at) {
    if (bytes[at] < 0x20 || bytes[at] > 0x7e) continue;
    if (memcmp(bytes + at, kTzbspLoaderMarkerGeneral, 16) == 0) {
      *hit = {2, segment, at};
      return;
    }
  }
}

// Applies the relative relocations of the last loadable segment, using the
// dynamic table of the one before it. 0 or -1.
int relocate(const load_job& j, const tzbsp_elf_options& o, uint32_t dyn_rec, uint32_t rel_rec,
             uint64_t bias) {
  const bool is64 = o.is64;
  const tzbsp_region_record& dyn = g_tzbsp_elf.records[dyn_rec];
  const tzbsp_region_record& rel = g_tzbsp_elf.records[rel_rec];
  const uint64_t word = is64 ? 8 : 4, dyn_entry = 2 * word;
  const uint8_t* d = static_cast<const uint8_t*>(phys_ptr(dyn.phys, dyn.size));
  if (d == nullptr) return -1;
  uint64_t table = 0, entry_size = 0;
  bool have_table = false;
  for (uint64_t at = 0; at + dyn_entry <= dyn.size; at += dyn_entry) {
    uint64_t tag = rd(d + at, is64), value = rd(d + at + word, is64);
    if (tag == 0) break;
    if ((is64 && tag == 7) || (!is64 && tag == 17)) {
      table = value + bias;
      have_table = true;
    } else if ((is64 && tag == 9) || (!is64 && tag == 19)) {
      entry_size = value;
    }
  }
  if (!have_table) return 0;  // nothing to relocate
  const uint64_t form = is64 ? 24 : 8;
  // The table must lie in the relocation segment, and each step must cover
  // a whole entry, so the walk ends.
  const uint64_t rel_lo = o.phys_entry ? rel.phys : rel.virt;
  if (entry_size < form || table < rel_lo || table - rel_lo > rel.size) return -1;
  const uint8_t* r = static_cast<const uint8_t*>(phys_ptr(rel.phys, rel.size));
  if (r == nullptr) return -1;
  const uint64_t limit = is64 ? ~uint64_t{0} - 8 : 0xffffffffull - 4;
  // Places and values are addresses of the bias's kind: physical for an
  // image that runs at its physical addresses, virtual otherwise.
  const uint64_t lo = o.phys_entry ? j.phys : j.virt;
  const uint64_t img_lo = lo, size = j.span;
  // The step comes from the image: it is taken only while it stays inside
  // the segment, so it cannot wrap back to bytes before the table.
  for (uint64_t at = table - rel_lo; at <= rel.size && rel.size - at >= form;
       at = entry_size <= rel.size - at ? at + entry_size : rel.size) {
    const uint8_t* e = r + at;
    uint64_t offset = rd(e, is64), info = rd(e + word, is64);
    uint32_t type = is64 ? static_cast<uint32_t>(info) : static_cast<uint32_t>(info & 0xff);
    if (type != 0x403 && type != 0x17) continue;
    uint64_t place;
    if (!add_ok(offset, bias, &place) || place > limit) {
      ev(kEvRelPlaceWrap, place);
      return -1;
    }
    if (place < img_lo || place - img_lo > size - word || size < word) {
      ev(kEvRelPlace, place, img_lo, size);
      return -1;
    }
    uint8_t* target = static_cast<uint8_t*>(phys_ptr(j.phys + (place - img_lo), word));
    if (target == nullptr) return -1;
    uint64_t addend = is64 ? rd(e + 16, true) : rd(target, false);
    uint64_t value;
    if (!add_ok(addend, bias, &value) || value > limit) {
      ev(kEvRelValueWrap, value);
      return -1;
    }
    if (value < lo || value - lo >= size) {
      ev(kEvRelValue, value, place, lo, size);
      return -1;
    }
    if (is64) {
      memcpy(target, &value, 8);
    } else {
      uint32_t v = static_cast<uint32_t>(value);
      memcpy(target, &v, 4);
    }
  }
  return 0;
}

}  // namespace

extern "C" {

void tzbsp_elf_loader_reset(void) {
  g_region = {};
  memset(g_phys_bits, 0, sizeof(g_phys_bits));
  memset(g_vregions, 0, sizeof(g_vregions));
  g_vregion_count = 0;
  g_place_words = 0;
  g_place_bitmap = 0;
  memset(g_mappings, 0, sizeof(g_mappings));
  g_tzbsp_elf = {};
  tzbsp_pil_reset();  // subsystem 7's record and region go with it
}

int tzbsp_vregion_add(uint64_t base, uint64_t size) {
  if (base == 0 || size == 0 || size > 0xffffffffull) return -16;
  if (g_vregion_count >= kVregions) return -15;
  uint32_t first = 0;
  for (uint32_t i = 0; i < g_vregion_count; ++i) first += g_vregions[i].size / 0x20000;
  g_vregions[g_vregion_count++] = {base, static_cast<uint32_t>(size), first};
  return 0;
}

int tzbsp_vregion_find(uint64_t address, uint64_t size) {
  if (address == 0 || size == 0) return -16;
  for (uint32_t i = 0; i < g_vregion_count; ++i) {
    const tzbsp_vregion& r = g_vregions[i];
    if (address >= r.base && address - r.base < r.size && size <= r.size - (address - r.base)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint64_t tzbsp_app_phys_alloc(uint64_t size, uint32_t selector) {
  if (!g_region.declared || size == 0 || selector > 1) return 0;
  const uint64_t n = pages_of(size);
  const uint64_t total = g_region.size / kPage;
  if (n > total) return 0;
  if (selector == 1 && g_region.sub_size != 0) {
    const uint64_t sub_first = (g_region.sub_base - g_region.start) / kPage;
    const uint64_t sub_pages = g_region.sub_size / kPage;
    for (uint64_t i = 0; i + n <= sub_pages; ++i) {
      if (all_free(g_phys_bits, sub_first + i, n)) {
        set_bits(g_phys_bits, sub_first + i, n, true);
        return g_region.sub_base + i * kPage;
      }
    }
    return 0;
  }
  const uint64_t gen_first = (g_region.general_start - g_region.start) / kPage;
  for (uint64_t top = total; top >= gen_first + n; --top) {
    const uint64_t first = top - n;
    if (all_free(g_phys_bits, first, n)) {
      set_bits(g_phys_bits, first, n, true);
      return g_region.start + first * kPage;
    }
  }
  return 0;
}

void tzbsp_app_phys_free(uint64_t phys, uint64_t size) {
  const uint64_t n = pages_of(size);
  if (n == 0) return;
  if (phys < g_region.start || phys - g_region.start > g_region.size ||
      n * kPage > g_region.size - (phys - g_region.start)) {
    ev(kEvReleaseOutside, phys, size, g_place_bitmap);
    return;
  }
  set_bits(g_phys_bits, (phys - g_region.start) / kPage, n, false);
}

int tzbsp_app_mem_alloc(uint64_t size, uint64_t* virt, uint64_t* phys, uint32_t selector) {
  if (virt == nullptr || phys == nullptr) {
    ev(kEvNullOut);
    return -16;
  }
  *virt = *phys = 0;
  uint64_t pa = tzbsp_app_phys_alloc(size, selector);
  if (pa == 0) {
    ev(kEvNoPages, size);
    ev(kEvAllocFailed, 0, 0);
    return -0x4000012;
  }
  const uint64_t n = pages_of(size);
  uint32_t* bits = place_bits();
  const uint64_t windows = g_place_words / 16;
  const uint64_t draws = g_place_words / 2;
  int64_t accepted = -1;
  if (kPlaceAtPhysical) {
    const int64_t own = place_index(pa, n);
    if (own >= 0 && bits != nullptr && all_free(bits, static_cast<uint64_t>(own), n)) {
      accepted = own;
      *virt = pa;
    }
  }
  for (uint32_t round = 0;
       !kPlaceAtPhysical && bits != nullptr && windows != 0 && round < kRounds && accepted < 0;
       ++round) {
    int64_t candidate = -1;
    for (uint64_t d = 0; d < draws; ++d) {
      uint32_t value = 0;
      if (tzbsp_prng_getdata(reinterpret_cast<uint8_t*>(&value), 4) != 4) {
        ev(kEvDrawFailed);
        round = kRounds;
        break;
      }
      uint64_t c = (value % windows) * 512 + ((pa / kPage) % 512);
      if (c + n <= place_pages() && all_free(bits, c, n)) {
        candidate = static_cast<int64_t>(c);
        break;
      }
    }
    if (candidate < 0) {
      if (round < kRounds) ev(kEvDrawsExhausted, draws, n);
      break;
    }
    // It must lie inside one placement region whole.
    for (uint32_t i = 0; i < g_vregion_count; ++i) {
      const uint64_t first = uint64_t{g_vregions[i].first_word} * 32;
      const uint64_t pages = g_vregions[i].size / kPage;
      if (static_cast<uint64_t>(candidate) >= first &&
          static_cast<uint64_t>(candidate) + n <= first + pages) {
        accepted = candidate;
        *virt = g_vregions[i].base + (static_cast<uint64_t>(candidate) - first) * kPage;
      }
    }
  }
  int slot = -1;
  for (uint32_t i = 0; i < kMappings && accepted >= 0; ++i) {
    if (g_mappings[i].size == 0) {
      slot = static_cast<int>(i);
      break;
    }
  }
  if (accepted < 0 || slot < 0) {
    ev(kEvPlacement, size);
    set_bits(g_phys_bits, (pa - g_region.start) / kPage, n, false);
    ev(kEvAllocFailed, *virt, pa);
    *virt = 0;
    return -0x4000012;
  }
  set_bits(bits, static_cast<uint64_t>(accepted), n, true);
  int rc = tzbsp_app_mmu_map(*virt, pa, static_cast<uint32_t>(n * kPage), 6, 0x8005, 0);
  if (rc != 0) {
    ev(kEvMapFailed, static_cast<uint64_t>(static_cast<int64_t>(rc)));
    set_bits(bits, static_cast<uint64_t>(accepted), n, false);
    set_bits(g_phys_bits, (pa - g_region.start) / kPage, n, false);
    ev(kEvAllocFailed, *virt, pa);
    *virt = 0;
    return -0x4000012;
  }
  g_mappings[slot] = {*virt, pa, n * kPage};
  *phys = pa;
  return 0;
}

void tzbsp_app_mem_release(uint64_t virt, uint64_t phys, uint64_t size, bool remap) {
  if (size == 0) return;
  // A range that starts inside a page releases every page it touches.
  const uint64_t lead = virt % kPage;
  virt -= lead;
  phys -= phys % kPage;
  const uint64_t n = size / kPage + (lead + size % kPage + kPage - 1) / kPage;
  size = n * kPage;
  int64_t first = place_index(virt, n);
  uint32_t* bits = place_bits();
  if (first < 0 || bits == nullptr) {
    ev(kEvPagesOutside, virt, size);
  } else {
    set_bits(bits, static_cast<uint64_t>(first), n, false);
  }
  tzbsp_app_phys_free(phys, size);
  if (kPlacementAlias != 0) {
    tzbsp_app_mmu_map(virt, phys, static_cast<uint32_t>(n * kPage), 6, 0x800, 0);
  } else if (remap) {
    tzbsp_app_mmu_map(phys, phys, static_cast<uint32_t>(n * kPage), 6, 0x800, 0);
  }
  forget_free_mappings();
}

void tzbsp_app_regions_release(tzbsp_region_record* records, bool remap) {
  if (records == nullptr) return;
  for (uint32_t i = 0; i < TZBSP_IMAGE_REGIONS; ++i) {
    if (records[i].virt == 0) continue;
    tzbsp_app_mem_release(records[i].virt, records[i].phys, records[i].size, remap);
    records[i] = {};
  }
}

uint64_t tzbsp_app_pool_alloc(uint64_t size) {
  uint64_t virt = 0, phys = 0;
  if (tzbsp_app_mem_alloc(size, &virt, &phys, 1) != 0) return 0;
  return virt;
}

int tzbsp_app_pool_free(uint64_t virt, uint64_t size, bool remap) {
  uint64_t phys = 0;
  if (!va_to_pa(virt, &phys)) {
    ev(kEvVaToPa, virt, static_cast<uint64_t>(-1));
    return -1;
  }
  tzbsp_app_mem_release(virt, phys, size, remap);
  return 0;
}

void* tzbsp_app_mem_ptr(uint64_t virt, uint64_t size) {
  uint64_t phys = 0;
  if (!va_to_pa(virt, &phys)) return nullptr;
  return phys_ptr(phys, size);
}

uint64_t tzbsp_app_region_pages_used(void) {
  uint64_t n = 0;
  // Counted bit by bit: the kernel is built for general registers only, and
  // the compiler's population count helper uses vector registers.
  for (uint32_t w : g_phys_bits) {
    for (; w != 0; w &= w - 1) ++n;
  }
  return n;
}

int tzbsp_app_region_set(uint64_t start, uint64_t size) {
  if (g_region.declared) return -42;
  if (start % k2M != 0) return -276;
  if (size % k2M != 0 || start == 0 || size == 0) return -99;
  if (size > kMaxRegion) return -79;
  if (start + size < start || !tzbsp_is_ns_range(start, size)) return -40;
  if (!tzbsp_is_range_in_region_list(start, static_cast<uint32_t>(size))) return -81;
  // The protected sub-region is not set up, whatever the OEM configuration
  // says: no service is named that would protect it, and neither the host
  // chip nor the board maps its memory.
  g_region.sub_base = g_region.sub_size = 0;
  if (tzbsp_protect_range(start, static_cast<uint32_t>(size), 3, 1, 0) != 0) return -3;
  if (tzbsp_pil_record_region(TZBSP_PIL_APP_SUBSYS, start, size) != 0) return -277;
  g_region.start = start;
  g_region.size = size;
  g_region.general_start = start + g_region.sub_size;
  g_region.general_size = size - g_region.sub_size;
  if (tzbsp_vregion_add(start + kPlacementAlias, size) != 0) return -274;
  for (uint32_t i = 0; i < g_vregion_count; ++i) {
    tzbsp_app_mmu_map(g_vregions[i].base, g_vregions[i].base, g_vregions[i].size, 6, 0x800, 0);
    g_place_words += g_vregions[i].size / 0x20000;
  }
  if (kPlacementAlias != 0 &&
      tzbsp_app_mmu_map(start, start, static_cast<uint32_t>(size), 6, 0x8005, 0) != 0) {
    return -274;
  }
  g_region.declared = true;
  const uint64_t bytes = uint64_t{g_place_words} * 4;
  g_place_bitmap = tzbsp_app_phys_alloc(bytes, 1);
  if (g_place_bitmap == 0) return -57;
  if (tzbsp_app_mmu_map(g_place_bitmap, g_place_bitmap, static_cast<uint32_t>(bytes), 6, 0x8005,
                        0) != 0) {
    return -273;
  }
  uint32_t* bits = place_bits();
  if (bits == nullptr) return -273;
  memset(bits, 0, bytes);
  int64_t own = place_index(g_place_bitmap, pages_of(bytes));
  if (own >= 0) set_bits(bits, static_cast<uint64_t>(own), pages_of(bytes), true);
  return 0;
}

int tzbsp_elf_read_meta(const uint8_t* image, bool is64, uint64_t meta_len, uint64_t image_len,
                        tzbsp_elf_meta* meta) {
  uint64_t total;
  if (image == nullptr || meta == nullptr) return -1;
  memset(meta, 0, sizeof(*meta));
  if (!add_ok(meta_len, image_len, &total) || total < 64) {
    ev(kEvMetaShort, meta_len, image_len);
    return -1;
  }
  uint8_t header[64];
  memcpy(header, image, 64);
  const uint64_t hsize = is64 ? 64 : 52, psize = is64 ? 56 : 32;
  const uint32_t phnum = rd16(header + (is64 ? 56 : 44));
  const uint64_t phoff = is64 ? rd(header + 32, true) : rd32(header + 28);
  meta->entry = is64 ? rd(header + 24, true) : rd32(header + 24);
  if (phnum >= TZBSP_ELF_MAX_PHDRS) {
    ev(kEvPhdrCount, phnum);
    return -58;
  }
  meta->phnum = phnum;
  const uint64_t table_end = hsize + phnum * psize;
  uint64_t blob_len;
  const uint8_t* phdr_bytes;
  if (meta_len != 0) {
    // A ready metadata block: header, program headers right after it, hash
    // segment.
    if (meta_len < table_end) {
      ev(kEvMetaLen);
      return -1;
    }
    phdr_bytes = image + hsize;
    blob_len = meta_len;
    for (uint32_t i = 0; i < phnum; ++i) parse_phdr(phdr_bytes + i * psize, is64, &meta->phdrs[i]);
  } else {
    uint64_t phend;
    if (image_len < table_end) {
      ev(kEvImageShort);
      return -1;
    }
    if (!add_ok(phoff, phnum * psize, &phend)) {
      ev(kEvPhdrOverflow);
      return -1;
    }
    if (phend > image_len) {
      ev(kEvPhdrOutside);
      return -1;
    }
    phdr_bytes = image + phoff;
    int hash = -1;
    for (uint32_t i = 0; i < phnum; ++i) {
      parse_phdr(phdr_bytes + i * psize, is64, &meta->phdrs[i]);
      if (hash < 0 && is_hash(meta->phdrs[i])) hash = static_cast<int>(i);
    }
    if (hash < 0) {
      ev(kEvNoHash);
      return -20;
    }
    const tzbsp_elf_phdr& h = meta->phdrs[hash];
    uint64_t hend;
    if (!add_ok(h.offset, h.filesz, &hend)) {
      ev(kEvHashOverflow, h.offset, h.filesz);
      return -22;
    }
    if (h.offset < table_end) {
      ev(kEvHashInHeaders);
      return -1;
    }
    if (hend > image_len) {
      ev(kEvHashOutside);
      return -1;
    }
    blob_len = table_end + h.filesz;
  }
  meta->blob = tzbsp_app_pool_alloc(blob_len);
  uint8_t* blob =
      meta->blob != 0 ? static_cast<uint8_t*>(tzbsp_app_mem_ptr(meta->blob, blob_len)) : nullptr;
  if (blob == nullptr) {
    if (meta->blob != 0) tzbsp_app_pool_free(meta->blob, blob_len, false);
    meta->blob = 0;
    if (meta_len != 0) {
      ev(kEvMetaNoMem, blob_len);
    } else {
      ev(kEvBlobNoMem);
    }
    return -21;
  }
  meta->blob_len = blob_len;
  if (meta_len != 0) {
    memcpy(blob, image, meta_len);
  } else {
    memcpy(blob, header, hsize);
    memcpy(blob + hsize, phdr_bytes, phnum * psize);
    for (uint32_t i = 0; i < phnum; ++i) {
      if (is_hash(meta->phdrs[i])) {
        memcpy(blob + table_end, image + meta->phdrs[i].offset, meta->phdrs[i].filesz);
        break;
      }
    }
  }
  if (memcmp(blob, image, 8) != 0) {
    tzbsp_app_pool_free(meta->blob, blob_len, false);
    meta->blob = 0;
    ev(kEvIdent);
    return -1;
  }
  return 0;
}

int tzbsp_elf_load_image(uint64_t image, uint64_t meta_len, uint64_t image_len,
                         const tzbsp_elf_options* options, tzbsp_loaded_image* out) {
  if (options == nullptr || out == nullptr) return -16;
  const tzbsp_elf_options& o = *options;
  memset(out, 0, sizeof(*out));
  uint64_t total, end;
  if (!add_ok(meta_len, image_len, &total)) {
    ev(kEvLenOverflow, meta_len, image_len);
    return -22;
  }
  if (!add_ok(image, total, &end)) {
    ev(kEvAddrOverflow, image, total);
    return -22;
  }
  if (total == 0 || !tzbsp_is_ns_range(image, total)) {
    ev(kEvNotNs, image, total);
    return -47;
  }
  const uint8_t* src = static_cast<const uint8_t*>(phys_ptr(image, total));
  if (src == nullptr) {
    ev(kEvNotNs, image, total);
    return -47;
  }
  tzbsp_dcache_flush_region(src, total);  // read what the normal world wrote
  load_job j = {};
  if (tzbsp_elf_read_meta(src, o.is64, meta_len, image_len, &j.meta) != 0) {
    ev(kEvMeta);
    return -1;
  }
  j.have_blob = true;
  const uint8_t* blob =
      static_cast<const uint8_t*>(tzbsp_app_mem_ptr(j.meta.blob, j.meta.blob_len));
  if (blob == nullptr || tzbsp_pil_auth_image(TZBSP_PIL_APP_SUBSYS, blob, j.meta.blob_len) != 0) {
    drop_blob(j);
    ev(kEvAuth);
    return -12;
  }

  memset(g_tzbsp_elf.records, 0, sizeof(g_tzbsp_elf.records));
  uint64_t lowest = ~uint64_t{0}, highest = 0;
  uint32_t loadable = 0;
  marker_hit hit = {};
  for (uint32_t i = 0; i < j.meta.phnum; ++i) {
    const tzbsp_elf_phdr& p = j.meta.phdrs[i];
    if (!is_loadable(p)) continue;
    uint64_t pend;
    if (!add_ok(p.paddr, p.memsz, &pend)) {
      ev(kEvSegOverflow, i, p.paddr, p.memsz);
      drop_blob(j);
      return -1;
    }
    if (p.paddr < lowest) lowest = p.paddr;
    if (pend > highest) highest = pend;
    ++loadable;
    if (hit.kind == 0 && (p.flags & TZBSP_PERM_X)) {
      uint64_t at = file_location(j, meta_len, i), fend;
      if (!add_ok(at, p.filesz, &fend)) {
        ev(kEvMarkerOverflow, i, at, p.filesz);
        drop_blob(j);
        return -1;
      }
      if (fend > total) {
        ev(kEvMarkerOutside, i, at, p.filesz);
        drop_blob(j);
        return -1;
      }
      find_marker(src + at, p.filesz, i, &hit);
    }
  }
  if (loadable < 4 || loadable > TZBSP_IMAGE_REGIONS) {
    ev(kEvFewLoadable, loadable);
    ev(kEvTooFew);
    drop_blob(j);
    return -1;
  }
  j.span = highest - lowest;
  if (j.span == 0 || tzbsp_app_mem_alloc(j.span, &j.virt, &j.phys, hit.kind == 2 ? 0 : 1) != 0 ||
      j.virt == 0) {
    ev(kEvAlloc);
    drop_blob(j);
    return -32;
  }
  j.have_mem = true;
  tzbsp_log(TZBSP_LOG_APP, "(%x %lx %lx %lx)", uint64_t{kEvLoaded}, j.virt, j.phys, j.span);
  const uint64_t base = o.phys_entry ? j.phys : j.virt;
  g_tzbsp_elf.entry = j.meta.entry + (base - lowest);

  uint32_t rec = 0, marker_rec = 0;
  for (uint32_t i = 0; i < j.meta.phnum; ++i) {
    const tzbsp_elf_phdr& p = j.meta.phdrs[i];
    if (!is_loadable(p)) continue;
    const uint64_t delta = p.paddr - lowest;
    uint64_t at = file_location(j, meta_len, i), fend;
    bool bad = false;
    if (meta_len == 0 && p.offset > image_len) {
      ev(kEvSegOffset, i, p.offset, image_len);
      bad = true;
    } else if (!add_ok(at, p.filesz, &fend)) {
      ev(kEvSegOverflow2, i, at, p.filesz);
      bad = true;
    } else if (fend > total) {
      ev(kEvSegOutside, i, at, p.filesz);
      bad = true;
    } else if (p.filesz > p.memsz) {
      ev(kEvSegFileSize, i, p.filesz, p.memsz);
      bad = true;
    }
    // Zero fill up to the end of the page holding the segment's memory end,
    // within the allocation.
    uint64_t fill_end = pages_of(delta + p.memsz) * kPage;
    if (fill_end > pages_of(j.span) * kPage) fill_end = pages_of(j.span) * kPage;
    uint8_t* dst =
        bad ? nullptr : static_cast<uint8_t*>(phys_ptr(j.phys + delta, fill_end - delta));
    if (dst == nullptr) {
      ev(kEvSegments);
      drop_all(j, false);
      return -1;
    }
    memcpy(dst, src + at, p.filesz);
    memset(dst + p.filesz, 0, fill_end - delta - p.filesz);
    if (p.flags & TZBSP_PERM_X) tzbsp_dcache_flush_region(dst, p.memsz);
    if (hit.kind != 0 && hit.segment == i) marker_rec = rec;
    g_tzbsp_elf.records[rec++] = {j.phys + delta, j.virt + delta, p.memsz, p.flags & 7, 0,
                                  p.filesz};
  }
  if (hit.kind != 0) {
    const tzbsp_region_record& m = g_tzbsp_elf.records[marker_rec];
    const char* want = hit.kind == 1 ? kTzbspLoaderMarkerPool : kTzbspLoaderMarkerGeneral;
    const void* now = phys_ptr(m.phys + hit.offset, 16);
    if (now == nullptr || memcmp(now, want, 16) != 0) {
      ev(kEvMarkerGone);
      drop_all(j, true);
      return -1;
    }
  }
  const uint64_t region_end = static_cast<uint32_t>((j.phys + j.span + kPage - 1) & ~(kPage - 1));
  if (tzbsp_pil_set_region(TZBSP_PIL_APP_SUBSYS, j.phys, region_end) != 0) {
    ev(kEvSetRegion);
    drop_all(j, true);
    return -45;
  }
  if (tzbsp_pil_auth_reset(TZBSP_PIL_APP_SUBSYS) != 0) {
    ev(kEvReset);
    drop_all(j, true);
    return -13;
  }
  if (relocate(j, o, rec - 2, rec - 1, base - lowest) != 0) {
    ev(kEvReloc);
    drop_all(j, true);
    return -1;
  }
  // The dynamic table and the relocations are spent: their pages go back,
  // and with them every page of the span that no kept segment touches. A
  // page a kept segment shares with a spent one stays.
  g_tzbsp_elf.records[rec - 2] = {};
  g_tzbsp_elf.records[rec - 1] = {};
  const uint64_t span_pages = pages_of(j.span);
  for (uint64_t page = 0, run = 0; page <= span_pages; ++page) {
    bool kept = page == span_pages;  // ends the last run
    for (const tzbsp_region_record& r : g_tzbsp_elf.records) {
      const uint64_t at = r.virt - j.virt;
      kept = kept ||
             (r.virt != 0 && r.size != 0 && page >= at / kPage && page < pages_of(at + r.size));
    }
    if (!kept) continue;
    if (page > run) {
      tzbsp_app_mem_release(j.virt + run * kPage, j.phys + run * kPage, (page - run) * kPage, true);
    }
    run = page + 1;
  }
  j.have_mem = false;  // the records own the pages from here
  drop_blob(j);
  uint64_t lo_v = ~uint64_t{0}, lo_p = ~uint64_t{0}, hi = 0;
  for (const tzbsp_region_record& r : g_tzbsp_elf.records) {
    if (r.virt == 0) continue;
    if (r.virt < lo_v) lo_v = r.virt;
    if (r.phys < lo_p) lo_p = r.phys;
    if (r.virt + r.size > hi) hi = r.virt + r.size;
  }
  g_tzbsp_elf.lowest_virt = lo_v;
  g_tzbsp_elf.lowest_phys = lo_p;
  g_tzbsp_elf.size = hi - lo_v;
  for (const tzbsp_region_record& r : g_tzbsp_elf.records) {
    if (r.virt == 0) continue;
    tzbsp_app_mmu_map(r.virt, r.phys, static_cast<uint32_t>(r.size), access_code(r.perm), 0x8005,
                      o.kernel_only ? 0 : 1);
  }
  memcpy(out->regions, g_tzbsp_elf.records, sizeof(out->regions));
  out->entry = g_tzbsp_elf.entry;
  if (o.want_hash) {
    const uint8_t* h = tzbsp_pil_image_hash(TZBSP_PIL_APP_SUBSYS);
    if (h != nullptr) memcpy(out->hash, h, sizeof(out->hash));
  }
  return 0;
}

}  // extern "C"
