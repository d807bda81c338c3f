// The page-ownership record of DDR and the read-only queries over it: which
// VM holds every 4 KiB page with which rights, the shared-range list for
// pages that several VMs hold at once, and the range checks that every SMC
// handler asks before it touches a buffer the normal world passes.
#ifndef SECURE_ACCESS_AC_RANGE_H_
#define SECURE_ACCESS_AC_RANGE_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint64_t TZBSP_AC_PAGE = 0x1000;
constexpr uint32_t TZBSP_AC_TABLE_PAGES = 0x180000;  // 6 GiB of DDR
constexpr uint64_t TZBSP_AC_FLOOR = 0x12000000;
constexpr uint32_t TZBSP_AC_MAX_RUNS = 15;

// Owner byte fields.
constexpr uint8_t TZBSP_AC_IN_USE = 0x80;
constexpr uint8_t TZBSP_AC_SHARED = 0x40;
constexpr uint8_t TZBSP_AC_WRITABLE = 0x20;
constexpr uint8_t TZBSP_AC_VM_MASK = 0x1f;
constexpr uint8_t TZBSP_AC_START_OWNER = 0x23;  // VM 3, writable

// VM sets the range checks name.
constexpr uint32_t tzbsp_vm_bit(uint32_t vm) { return 1u << vm; }
constexpr uint32_t TZBSP_AC_ONE_VM_SET = 0x166f08;

// AC result codes.
enum : int {
  TZBSP_AC_OK = 0,
  TZBSP_AC_ERR_VM = 13,
  TZBSP_AC_ERR_INDEX = 39,
  TZBSP_AC_ERR_NOT_DDR = 43,
  TZBSP_AC_ERR_OVERFLOW = 44,
  TZBSP_AC_ERR_RUNS = 52,
  TZBSP_AC_ERR_NULL_BUFFER = 53,
  TZBSP_AC_ERR_NULL_OUT = 63,
  TZBSP_AC_ERR_STRADDLE = 73,
  TZBSP_AC_ERR_WRAP = 74,
};
constexpr uint32_t TZBSP_AC_FATAL_CODE = 48;

// One record of the shared-range list, ordered by start; records never
// overlap.
struct tzbsp_ac_shared {
  uint64_t start;
  uint32_t length;
  uint32_t reserved0;
  uint32_t read_vms;
  uint32_t write_vms;
  uint32_t reserved1;
  tzbsp_ac_shared* next;
};

// The page-ownership table: owner byte of page i covers
// [ddr_base + i * 4096, ddr_base + (i + 1) * 4096).
struct tzbsp_ac_table {
  uint64_t ddr_base;
  uint8_t* owners;  // TZBSP_AC_TABLE_PAGES bytes
  tzbsp_ac_shared* shared;
  uint64_t shared_bytes;  // heap bytes held by shared records
};

// One run of pages with the same rights.
struct tzbsp_ac_run {
  uint64_t length;
  uint32_t read_vms;
  uint32_t write_vms;
};

extern "C" {

extern tzbsp_ac_table g_tzbsp_ac_table;

// Range checks (virtual addresses; every page is checked through its
// translation, taken a whole mapping at a time).
bool tzbsp_is_ns_range(uint64_t addr, uint64_t len);
bool tzbsp_is_vm4_range(uint64_t addr, uint64_t len);
bool tzbsp_is_pil_range(uint64_t addr, uint64_t len);
bool tzbsp_is_scrubbed_vm_range(uint64_t addr, uint64_t len);
bool tzbsp_is_one_vm_range(uint64_t addr, uint64_t len);
bool tzbsp_mem_range_has_attr(uint64_t pa, uint64_t len, uint32_t vm_set);

// Queries: an AC code, the answer through the out-pointer.
int tzbsp_ac_range_vms_match(uint64_t start, uint64_t length, uint32_t vm_set, bool exact,
                             uint8_t* out_ok);
int tzbsp_ac_range_single_vm(uint64_t start, uint64_t length, uint32_t vm_set, bool exact,
                             uint8_t* out_ok);
int tzbsp_ac_get_vm_perm(uint64_t start, uint64_t length, uint32_t vm, uint32_t* out_perm);
bool tzbsp_ac_vm_can_access(uint32_t vm, uint64_t start, uint64_t end);
int tzbsp_ac_shared_state(uint64_t start, uint64_t length);
// Whether a secure VM (1, 20 or 21) may write a page of [start, start +
// length): *out_written 1 when one may, else 0. The codes of
// tzbsp_ac_get_vm_perm's opening.
int tzbsp_ac_secure_state(uint64_t start, uint64_t length, uint8_t* out_written);
int tzbsp_ac_count_vm_pages(uint32_t vm, uint32_t* out_counts);
int tzbsp_ac_classify_range(uint64_t start, uint64_t length, uint32_t* out_class);
int tzbsp_ac_build_runs(uint64_t start, uint64_t length, tzbsp_ac_run* runs, uint32_t* out_count);

// Walks for the assignment, a stretch of the record at a time: the first page
// in [first, last] carrying the in-use mark (last + 1 when none), and the VMs
// with any right to page first (0 for an owner byte of 0 or a shared page
// without a record), *end being the page after the stretch that shares them.
uint64_t tzbsp_ac_first_in_use(uint64_t first, uint64_t last);
// The first page after first, up to last + 1, whose owner byte differs from
// page first's.
uint64_t tzbsp_ac_same_owner_end(uint64_t first, uint64_t last);
uint32_t tzbsp_ac_holders_run(uint64_t first, uint64_t last, uint64_t* end);

// A private copy of the shared records that together cover [addr, addr +
// length), or null when the range starts in a gap or runs off the list. The
// caller releases the copy with tzbsp_ac_list_free.
tzbsp_ac_shared* tzbsp_ac_list_copy(uint64_t addr, uint64_t length);
void tzbsp_ac_list_free(tzbsp_ac_shared* list);

}  // extern "C"

#endif  // SECURE_ACCESS_AC_RANGE_H_
