// Anti-rollback versions: the lowest acceptable version of each kind of
// signed image, kept by id in a shared 48-bit fuse field, in a table of
// per-id fuse fields, or in a version table in replay-protected memory
// (trusted applications, keyed by certificate identifier, and one global
// version the keystore counts its changes in).
#ifndef SECURE_SECURITY_ROLLBACK_H_
#define SECURE_SECURITY_ROLLBACK_H_

#include <stdint.h>

// Ids with a store of their own.
constexpr int32_t TZBSP_ROLLBACK_ID_GLOBAL = -2;
constexpr int32_t TZBSP_ROLLBACK_ID_APP = 12;
constexpr uint32_t TZBSP_ROLLBACK_TABLE_ENTRIES = 40;
constexpr uint32_t TZBSP_ROLLBACK_TABLE_MAGIC = 0x4c425450;  // "PTBL"

// One entry of the per-id fuse field table.
struct tzbsp_rollback_fuse_field {
  int32_t ids[5];
  uint32_t enable_word, enable_mask;
  uint32_t first_word, first_mask, first_shift;
  uint32_t last_word, last_mask, last_shift;  // last_word 0: one word
  uint32_t wanted;                            // highest version asked for since boot
};

extern "C" {

// 0 (version written), -1, -4 for an id without a readable store, or a
// replay-protected memory result.
int tzbsp_rollback_get_version(int32_t id, uint32_t* version);
// Records version as the id's version (callers record only a version above
// the one they read): 0, -1, -2, -3, -4, -23 or a replay-protected memory
// result.
int tzbsp_rollback_record_version(int32_t id, uint32_t version);
// Makes sure the replay-protected device and the kernel's partition 0 are
// open: 0 or a replay-protected memory result.
int tzbsp_rollback_table_open(void);
// Raises a per-id fuse field to at least version: 0 or a field error (2, 3,
// 4, 5, 6, 9, 10, 11).
int tzbsp_rollback_fuse_field_update(int32_t id, uint32_t version);

tzbsp_rollback_fuse_field* tzbsp_rollback_field_find(int32_t id);
bool tzbsp_rollback_field_enabled(const tzbsp_rollback_fuse_field* f);
// Reads a 32-bit fuse word (raw 0x70150-0x72000 or corrected 0x74150-
// 0x76000): 0, 2 unaligned, 3 null, 4 row read failed, 6 no window.
int tzbsp_rollback_fuse_word_read(uint32_t address, uint32_t* word);
bool tzbsp_rollback_fuse_enforced(void);
bool tzbsp_rollback_rpmb_enforced(void);

// The image loader's current certificate identifier (8 bytes).
uint8_t* tzbsp_rollback_current_id(void);
// Start-up state: cached flags, versions wanted, the table and handles.
void tzbsp_rollback_reset(void);

}  // extern "C"

#endif  // SECURE_SECURITY_ROLLBACK_H_
