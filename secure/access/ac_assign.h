// Memory assignment between VMs: the page-ownership record's set-up in a
// reserved piece of DDR, and every change of its owner bytes and shared
// ranges. An assignment moves ranges from the VMs that hold them to new
// holders, programs the DDR partition that shields memory given to the
// secure side and keeps the partition sets of VMs 2 and 15 in step.
#ifndef SECURE_ACCESS_AC_ASSIGN_H_
#define SECURE_ACCESS_AC_ASSIGN_H_

#include <stdint.h>

// One entry of an assignment's range list (16 bytes in caller memory).
struct tzbsp_ac_mem_range {
  uint64_t start;
  uint64_t length;
};
// One destination entry (24 bytes in caller memory; the last 16 are not read).
struct tzbsp_ac_dst_vm {
  uint32_t vm;
  uint32_t perm;  // 4 read, 2 write, 1 execute
  uint32_t unused[4] = {};
};
static_assert(sizeof(tzbsp_ac_mem_range) == 16, "range entries are 16 bytes");
static_assert(sizeof(tzbsp_ac_dst_vm) == 24, "destination entries are 24 bytes");

// The record: the parity bitmap, then one owner byte per page.
constexpr uint64_t TZBSP_AC_RECORD_SIZE = 0x1b0000;
constexpr uint64_t TZBSP_AC_PARITY_SIZE = 0x30000;
constexpr uint32_t TZBSP_AC_MARKER = 0x41473acd;
constexpr uint32_t TZBSP_AC_MAX_DST = 24;
// Shared-memory item with the DDR regions.
constexpr uint32_t TZBSP_SMEM_DDR_REGIONS = 402;

// Codes of the assignment (beside those of the range queries).
enum : int {
  TZBSP_AC_ERR_NO_SMEM = 4,
  TZBSP_AC_ERR_LIST = 20,
  TZBSP_AC_ERR_IN_USE = 31,
  TZBSP_AC_ERR_NO_SET = 32,
  TZBSP_AC_ERR_SET_REMOVE = 33,
  TZBSP_AC_ERR_SET_ADD = 34,
  TZBSP_AC_ERR_INSERT = 37,
  TZBSP_AC_ERR_NO_REGION = 40,
  TZBSP_AC_ERR_ALIGN = 41,
  TZBSP_AC_ERR_NOT_SET_UP = 42,
  TZBSP_AC_ERR_LOCK = 51,
  TZBSP_AC_ERR_REMAP_REMOVE = 56,
  TZBSP_AC_ERR_REMAP_ADD = 57,
  TZBSP_AC_ERR_PERM = 58,
  TZBSP_AC_ERR_PARTITION = 60,
  TZBSP_AC_ERR_BOTH_SIDES = 61,
  // The pages are not held by exactly the named source VMs.
  TZBSP_AC_ERR_NOT_HOLDER = 13,
  // The request's lists, in the order they are checked.
  TZBSP_AC_ERR_NO_SOURCES = 45,
  TZBSP_AC_ERR_NULL_SOURCES = 46,
  TZBSP_AC_ERR_NO_DESTINATIONS = 47,
  TZBSP_AC_ERR_NULL_DESTINATIONS = 48,
  TZBSP_AC_ERR_NULL_RANGES = 54,
  TZBSP_AC_ERR_NO_RANGES = 55,
};

extern "C" {

// The record's marker word and parity bitmap (null before set-up).
extern uint32_t g_tzbsp_ac_marker;
extern uint8_t* g_tzbsp_ac_parity;

// Reads shared-memory item 402 (size bytes): the lowest start of the DDR
// regions that take part and the index of the one whose top is highest among
// those that can hold the record; 0 or an AC code (4, 40).
int tzbsp_ac_ddr_regions_scan(const uint8_t* item, uint32_t size, uint64_t* ddr_base,
                              uint32_t* top_entry);
// Sets the record up at the top of the highest DDR region of shared-memory
// item 402; 0 or an AC code.
int tzbsp_ac_ddr_init(void);
// The last step of the access-control start-up: the partitions of the DDR
// protection unit 3 that hold memory go from VM 3 to VM 21 (read-write).
int tzbsp_ac_assign_xpu_regions(void);
// The first step of an assignment: the three lists' addresses and byte
// lengths, each length counted in whole entries (a remainder is ignored).
// 0, or the code of the first list that is empty or missing: sources (45,
// 46), destinations (47, 48), ranges (54 missing, 55 empty).
int tzbsp_ac_check_assign_args(uint64_t ranges, uint64_t ranges_len, uint64_t src_vms,
                               uint64_t src_len, uint64_t dst, uint64_t dst_len);
// Moves every range from the source VMs to the destination entries; 0 or an
// AC code. The lengths are the lists' sizes in bytes (a remainder of an
// entry is ignored); destination entries past the 24th are not read. Changes
// made before a failure stay.
int tzbsp_ac_assign_ranges(const tzbsp_ac_mem_range* ranges, uint32_t ranges_len,
                           const uint32_t* src_vms, uint32_t src_len, const tzbsp_ac_dst_vm* dst,
                           uint32_t dst_len);
// 0 when [start, start + length) can be assigned, else an AC code.
int ACValidateInputParams(uint64_t start, uint64_t length);
// Sets or clears the in-use mark of every page of the range.
int ACMarkMemoryInUse(uint64_t start, uint64_t length, bool in_use);
// Whether the stored parity bit of a page matches its owner byte.
bool tzbsp_ac_parity_ok(uint64_t page);
// The access-control hooks around peripheral image loading.
uint32_t tzbsp_ac_pil_check(void);
uint32_t tzbsp_ac_pil_notify(uint32_t value);

}  // extern "C"

#endif  // SECURE_ACCESS_AC_ASSIGN_H_
