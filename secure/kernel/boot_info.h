// The boot-information block that the boot stage hands the kernel (image
// entry points, the boot chain's debug state, anti-rollback data, the debug
// policy image), the record lookups over it, the choice of the images the
// kernel enters first, and the debug and secure-boot predicates derived from
// the records, the debug policy and the fuses.
#ifndef SECURE_KERNEL_BOOT_INFO_H_
#define SECURE_KERNEL_BOOT_INFO_H_

#include <stdint.h>

constexpr uint32_t TZBSP_BOOT_RECORDS = 11;
constexpr uint32_t TZBSP_BOOT_ID_CHAIN = 0;
constexpr uint32_t TZBSP_BOOT_ID_NEXT = 9;
constexpr uint32_t TZBSP_BOOT_ID_FIRST = 21;
constexpr uint32_t TZBSP_BOOT_ID_DEBUG_POLICY = 512;
constexpr uint32_t TZBSP_BOOT_DEBUG_STATE_ALLOWED = 3;
constexpr uint32_t TZBSP_DEBUG_POLICY_SIZE = 0x3c0;

struct tzbsp_boot_record {
  uint32_t image_id;
  uint32_t exec_state;  // 2 = 64-bit
  uint64_t entry;       // for the debug-policy record: the policy data
  uint8_t reserved0[8];
  uint32_t rollback_id;
  uint32_t rollback_version;
  uint8_t reserved1[8];
  uint32_t debug_state;
  uint8_t reserved2[52];
  uint8_t flags;  // bit 0: boot-state flag
  uint8_t reserved3[3];
  uint32_t word_64;
  uint8_t reserved4[16];
};
static_assert(sizeof(tzbsp_boot_record) == 120, "boot records are 120 bytes");

struct tzbsp_boot_info {
  uint8_t reserved0[8];
  uint32_t version;
  uint32_t count;
  uint32_t boot_mode;
  uint8_t reserved1[4];
  tzbsp_boot_record records[TZBSP_BOOT_RECORDS];
  uint8_t reserved2[16];
  uint32_t selected;  // read from version 3
  uint8_t reserved3[4];
};
static_assert(sizeof(tzbsp_boot_info) == 1368, "the boot-information block is 1368 bytes");

extern "C" {

// The kernel's copy of the block, read-only after the copy.
extern tzbsp_boot_info g_tzbsp_boot_info;

void tzbsp_boot_info_copy(const void* src);
uint32_t tzbsp_boot_entry_index(uint32_t id);
uint32_t tzbsp_boot_first_image(uint64_t* address, uint32_t* state, uint32_t* mode);
uint32_t tzbsp_boot_next_image(uint64_t* address, uint32_t* state);
int tzbsp_get_debug_policy_entry(uint64_t* address);
bool tzbsp_boot_state_flag(void);
bool tzbsp_boot_rec0_word_is_zero(void);
bool tzbsp_boot_mode_is_1(void);
bool tzbsp_secboot_debug_on(void);
// Bit 4 of the boot scratch register (bit 20 of the old location on early
// chip revisions).
bool tzbsp_debug_scratch_bit(void);
int tzbsp_boot_rollback_check(void);
int tzbsp_image_auth(uint64_t image, uint32_t length);

// Clears the block and the secure-boot cache (a new power cycle; tests).
void tzbsp_boot_info_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_BOOT_INFO_H_
