// Buffer locks and VM partition sets: a kernel service that works on a
// normal-world buffer takes it from the normal world for the time it needs
// it (one of six lock slots, each shielded by one partition of the DDR
// protection units), and the partition sets that follow the memory of the
// two VMs guarded by protection units of their own.
#ifndef SECURE_ACCESS_AC_LOCK_H_
#define SECURE_ACCESS_AC_LOCK_H_

#include <stdint.h>

#include "secure/monitor/mon_lib.h"

constexpr uint32_t TZBSP_AC_LOCK_SLOTS = 6;
constexpr int TZBSP_AC_NO_SLOT = -118;

enum : uint8_t { TZBSP_AC_SLOT_FREE = 0, TZBSP_AC_SLOT_LOCKED = 1, TZBSP_AC_SLOT_RESERVED = 2 };

// Client types of a lock.
enum : uint32_t {
  TZBSP_AC_CLIENT_MEM_CLEAR = 1,
  TZBSP_AC_CLIENT_APP_BUFFERS = 2,
  TZBSP_AC_CLIENT_APP_IMAGE = 3,
  TZBSP_AC_CLIENT_UNUSED = 4,
  TZBSP_AC_CLIENT_LISTENER = 5,
  TZBSP_AC_CLIENT_AC_RECORD = 6,
  TZBSP_AC_CLIENT_ASSIGN = 7,
};

struct tzbsp_ac_lock_slot {
  uint8_t state;
  uint8_t partition;
  uint8_t partition_again;
  uint8_t reserved;
  uint32_t type;
  uint64_t start;
  uint64_t end;
};

// Protection-unit id that ends a unit list.
constexpr uint32_t TZBSP_XPU_NONE = 136;
constexpr uint32_t TZBSP_VM_PART_MAX_UNITS = 4;
constexpr uint32_t TZBSP_VM_PART_MAX_SLOTS = 7;

// The DDR protection units and the kernel's channel answers.
constexpr uint32_t TZBSP_XPU_DDR0 = 3;
constexpr uint32_t TZBSP_XPU_DDR1 = 4;

// A partition as the unit layer programs it: the range, two permission
// words (2 bits per VM: read at bit 2n, write at bit 2n + 1 over VMs 0-15 in
// word 0 and 16-31 in word 1), the VM-mask field and the option bits.
struct tzbsp_xpu_partition {
  uint64_t start;
  uint64_t end;
  uint32_t perm[2];
  uint32_t vm_mask;
  uint32_t options;  // bit 0 enabled, bit 4 the set-30 option
};
constexpr uint32_t TZBSP_XPU_PART_ENABLED = 0x1;
constexpr uint32_t TZBSP_XPU_PART_OPTION_10 = 0x10;

struct tzbsp_vm_part_slot {
  uint64_t start;  // all ones when empty
  uint64_t end;
  uint8_t fixed;
  uint8_t pending_release;
};

struct tzbsp_vm_part_set {
  uint32_t id;
  uint8_t ready;
  tzbsp_spin_lock_t lock;
  uint32_t units[TZBSP_VM_PART_MAX_UNITS + 1];  // ends with TZBSP_XPU_NONE
  uint32_t first[TZBSP_VM_PART_MAX_UNITS];
  tzbsp_xpu_partition template_part;
  uint32_t slot_count;
  tzbsp_vm_part_slot slots[TZBSP_VM_PART_MAX_SLOTS];
};

extern "C" {

extern tzbsp_ac_lock_slot g_tzbsp_ac_lock_slots[TZBSP_AC_LOCK_SLOTS];
// The access-control mode word: when non-zero the protection units are left
// alone.
extern uint32_t g_tzbsp_ac_mode_word;

int tzbsp_protect_range(uint64_t addr, uint32_t len, uint32_t type, uint32_t lock, uint32_t flag);
int tzbsp_ac_lock_range(uint64_t start, uint64_t end, uint32_t type);
int tzbsp_ac_unlock_range(uint64_t start, uint64_t end, uint32_t type, uint32_t flag);
int tzbsp_ac_slot_protect(uint64_t start, uint64_t end, uint32_t read_vms, uint32_t write_vms);
int tzbsp_ac_slot_release(uint64_t start, uint64_t end);

// The permission words of a partition granting read_vms and write_vms.
void tzbsp_ac_perm_words(uint32_t read_vms, uint32_t write_vms, uint32_t out[2]);

// Partition sets 29 (VM 2) and 30 (VM 15).
tzbsp_vm_part_set* tzbsp_vm_part_get(uint32_t set);
int tzbsp_vm_part_init(uint32_t set);
int tzbsp_vm_part_update(uint32_t set, uint64_t start, uint64_t end, bool remove);
// Overlap class of a new range [a, b) against a slot [c, d) (0 to 7).
uint32_t tzbsp_vm_part_overlap(uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// Back to load state (the slots, the sets and the channel answers).
void tzbsp_ac_lock_reset(void);

}  // extern "C"

#endif  // SECURE_ACCESS_AC_LOCK_H_
