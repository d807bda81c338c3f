// The kernel's fuse rows: row reads (raw or corrected window) and row
// writes through the fuse programming layer, the field readers and the
// anti-rollback writers that other services use, the rows' check code, and
// the device security-state word the normal world, trusted applications and
// attestation read.
#ifndef SECURE_SECURITY_FUSE_ROWS_H_
#define SECURE_SECURITY_FUSE_ROWS_H_

#include <stdint.h>

// Security-state bits (1: the condition holds).
enum : uint32_t {
  TZBSP_STATE_NO_SECURE_BOOT = 1u << 0,
  TZBSP_STATE_SENSE_FAILED = 1u << 1,
  TZBSP_STATE_DEBUG_POSSIBLE = 1u << 2,
  TZBSP_STATE_FIELD_74198_OPEN = 1u << 3,
  TZBSP_STATE_PERMISSIONS_OPEN = 1u << 4,
  TZBSP_STATE_NO_ANTI_ROLLBACK = 1u << 5,
  TZBSP_STATE_BOOT_NO_DEBUG = 1u << 6,
};

// A field check: the first word is read at address, the second at + 4; a
// word whose mask is 0 is not tested. A list ends at address 0.
struct tzbsp_fuse_field {
  uint32_t address;
  uint32_t expected[2];
  uint32_t mask[2];
};

extern "C" {

// The row buffer the row writers share (here, start-up provisioning and the
// root-of-trust transfer): cleaned from the data cache before each row write
// and cleared after use.
extern uint8_t g_tzbsp_fuse_row_buffer[8];

// Reads the row (window 0 raw, 1 corrected) into buffer; the fuse layer's
// result goes to status. Returns 0.
int tzbsp_fuse_read(uint32_t address, uint32_t window, uint8_t* buffer, uint32_t* status);
// Blows the bits of buffer into the raw row; the fuse layer's result goes to
// status. Returns 0.
int tzbsp_fuse_write_row(uint32_t address, const uint8_t* buffer, uint32_t unused,
                         uint32_t* status);

// Both field tests over a list: true when every record passes.
bool tzbsp_fuse_fields_equal(const tzbsp_fuse_field* list);
bool tzbsp_fuse_fields_any_set(const tzbsp_fuse_field* list);

// The device security-state word and a 0 word: 0, or -16 for a null or
// short output.
int tz_get_secure_state(uint8_t* out, uint32_t length);
int tzbsp_secure_state_smc(uint64_t* results);
int tzbsp_secure_state_buf_smc(uint64_t buffer, uint64_t length, uint64_t* results);

// Field readers over the corrected window.
uint32_t tzbsp_fuse_fld_7419c_b2(void);
uint32_t tzbsp_fuse_fld_7419c_b1(void);
uint32_t tzbsp_fuse_fld_74170(void);
uint32_t tzbsp_fuse_fld_74178_ver(void);
uint32_t tzbsp_fuse_fld_74178_b24(void);
uint32_t tzbsp_fuse_fld_760cc(void);
uint32_t tzbsp_fuse_fld_7208c(void);
uint32_t tzbsp_fuse_fld_debug_combo(void);

// n ones from bit 0, and n ones from bit 8.
uint32_t tzbsp_fuse_ver_mask32(uint32_t n);
uint32_t tzbsp_fuse_ver_mask16(uint32_t n);
// Anti-rollback writers: 0 or -1. Blowing only adds bits.
int tzbsp_fuse_blow_ver32(uint32_t n);
int tzbsp_fuse_blow_ver16(uint32_t n);
int tzbsp_fuse_blow_arb_enable(void);

// The high word with the row's 7-bit check code over its 56 data bits ORed
// into bits 24-30.
uint32_t tzbsp_fuse_row_ecc(uint32_t low, uint32_t high);
// 1 when a permission row has one of its tested bits set, 0, or 0xff when a
// row cannot be read.
uint32_t tzbsp_fuse_perm_check(void);

}  // extern "C"

#endif  // SECURE_SECURITY_FUSE_ROWS_H_
