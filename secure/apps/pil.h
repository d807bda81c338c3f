// The peripheral image loader: authenticates the firmware images of the
// chip's other processors (subsystems 0..13) and takes them out of reset,
// and authenticates trusted-app images for the ELF loader as subsystem 7.
//
// The normal world declares a subsystem's load region, hands over the image
// metadata (ELF header, program headers, hash segment), copies the segments
// to their physical addresses and asks for authenticate-and-reset. The
// metadata is copied (widened to the 64-bit ELF layout) into a kernel buffer
// of at most 4096 bytes, the hash segment is authenticated, and at reset
// every loadable segment's placement and SHA-256 digest are checked. Each
// subsystem keeps a four-state record (0 unused, 1 idle, 2 authenticated,
// 3 running) and its entry of the boot region record, which the next
// start-up's scrub reads.
//
// Failures log events of module 0x03 (loader) and 0x07 (regions) at level 3,
// notes at level 5.
#ifndef SECURE_APPS_PIL_H_
#define SECURE_APPS_PIL_H_

#include <stdint.h>

#include "secure/monitor/mon_lib.h"
#include "secure/security/secboot.h"

struct tzbsp_ssd_ctx;
struct tzbsp_uie_ctx;

constexpr uint32_t TZBSP_PIL_SUBSYS_COUNT = 14;
constexpr uint32_t TZBSP_PIL_SUPPORTED_MASK = 0x3282;
constexpr uint32_t TZBSP_PIL_MANDATED_MASK = 0x3202;
constexpr uint32_t TZBSP_PIL_MAX_COPY = 4096;  // bytes of the metadata copy
constexpr uint16_t TZBSP_PIL_SECURE_APP_TAG = 0xffff;

enum : uint32_t {
  TZBSP_PIL_STATE_UNUSED = 0,
  TZBSP_PIL_STATE_IDLE = 1,
  TZBSP_PIL_STATE_AUTHENTICATED = 2,
  TZBSP_PIL_STATE_RUNNING = 3,
};

// The ELF header and a program header in the 64-bit layout the copy keeps.
struct tzbsp_pil_ehdr {
  uint8_t ident[16];
  uint16_t type, machine;
  uint32_t version;
  uint64_t entry, phoff, shoff;
  uint32_t flags;
  uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};
static_assert(sizeof(tzbsp_pil_ehdr) == 64, "ELF64 header");

struct tzbsp_pil_phdr {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz, align;
};
static_assert(sizeof(tzbsp_pil_phdr) == 56, "ELF64 program header");

// One subsystem's record.
struct tzbsp_pil_subsys {
  uint8_t* copy;  // kernel heap: ELF header, program headers, hash header, hash table
  tzbsp_pil_phdr* phdrs;
  uint32_t phnum;
  const uint8_t* hash_header;
  uint32_t hash_header_len;
  const uint8_t* hash_table;
  uint32_t hash_table_len;
  const uint8_t* signature;  // in the caller's metadata
  uint32_t signature_len;
  const uint8_t* chain;  // in the caller's metadata
  uint32_t chain_len;
  uint8_t is32;
  const uint8_t* metadata_end;  // first byte after the certificate chain
  uint32_t id;
  tzbsp_spin_lock_t lock;
  uint32_t state;
  tzbsp_ssd_ctx* ssd;
  tzbsp_uie_ctx* uie;
  uint8_t image_hash[32];  // of the last authentication
};

// A subsystem's declared load region [start, end) and its access record.
struct tzbsp_pil_subsys_region {
  uint16_t tag;
  uint16_t enable;
  uint32_t reserved;
  uint64_t start;
  uint64_t end;
  uint32_t read_mask;
  uint32_t write_mask;
};

extern "C" {

// Start-up: 0, or -1 when the load windows, the boot set-up or the
// "/vesk/img_auth" settings cannot be read.
int tzbsp_pil_init(void);

bool tzbsp_pil_is_supported(uint32_t id);
bool tzbsp_pil_is_mandated(uint32_t id);
// 0 and the software image type, or -16 (null out), -4 (no type; out = -1).
int tzbsp_pil_get_sw_type(uint32_t id, int32_t* out);
// The record of id (null for ids above 13).
tzbsp_pil_subsys* tzbsp_pil_get_subsys(uint32_t id);
// The region record of id and a count of 1, or null and 0.
tzbsp_pil_subsys_region* tzbsp_pil_get_subsys_regions(uint32_t id, uint32_t* count);

// Parses, copies and authenticates the metadata of id. For id 7 the
// metadata is the kernel's own blob of metadata_len bytes (reads stay inside
// it); for other ids it is at physical address metadata, checked readable by
// the peripheral VMs. 0, -16, -18 or -1.
int tzbsp_pil_auth_image_at(uint32_t id, uint64_t metadata, uint64_t metadata_len,
                            secboot_verified_info* verified);
// The ELF loader's form for subsystem 7 (the blob is its metadata).
int tzbsp_pil_auth_image(uint32_t subsys, const uint8_t* blob, uint64_t blob_len);
// Places, decrypts, verifies and starts: 0, -16, -1 or the start hook's
// result.
int tzbsp_pil_auth_reset(uint32_t id);
// The image hash of the last authenticated image of id (SHA-256 of the
// hash-segment header and the hash table), or null.
const uint8_t* tzbsp_pil_image_hash(uint32_t id);

int tzbsp_pil_set_region(uint32_t id, uint64_t start, uint64_t end);
int tzbsp_pil_record_region(uint32_t id, uint64_t start, uint64_t size);
int tzbsp_pil_get_region(uint32_t id, uint64_t* start, uint64_t* end);
bool tzbsp_pil_region_declared(uint32_t id);
bool tzbsp_pil_is_in_subsys_region(uint32_t id, uint64_t start, uint64_t end);
int tzbsp_pil_clear_regions(uint32_t id);
int tzbsp_pil_get_uie_ctx(uint32_t id, tzbsp_uie_ctx** out);

// SMC handlers 0x2000201-0x200020c.
int tzbsp_pil_init_image_smc(uint64_t id, uint64_t metadata, uint64_t* results);
int tzbsp_pil_mem_setup_smc(uint64_t id, uint64_t start, uint64_t size, uint64_t* results);
int tzbsp_pil_auth_reset_smc(uint64_t id, uint64_t* results);
int tzbsp_pil_shutdown_smc(uint64_t id, uint64_t* results);
int tzbsp_pil_is_supported_smc(uint64_t id, uint64_t* results);
int tzbsp_pil_is_mandated_smc(uint64_t id, uint64_t* results);
int tzbsp_pil_get_region_smc(uint64_t unused, uint64_t* results);
int tzbsp_pil_get_subsys_region_smc(uint64_t index, uint64_t* results);

// Host tests: the hypervisor flag as "/vesk/img_auth" would give it.
void tzbsp_pil_set_hyp_flag(bool on);
// Host reset: every record back to its start-up state (copies and contexts
// forgotten with the heap they lived on), no regions, the boot region record
// unwritten (its address set as start-up sets it).
void tzbsp_pil_reset(void);

}  // extern "C"

#endif  // SECURE_APPS_PIL_H_
