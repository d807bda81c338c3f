// The FUSEROM block's hardware layer: the fuse regions (where their rows lie,
// which permission bits guard them, whether error correction protects
// them), row reads in the raw or the corrected address space, and row
// programming with the fuse power rail and the fuse clock switched on for
// the duration. The fuse-row services (fuse_rows.h) call it with the fuse
// register regions mapped.
#ifndef SECURE_SECURITY_FUSEROM_H_
#define SECURE_SECURITY_FUSEROM_H_

#include <stdint.h>

// Results.
enum : uint32_t {
  TZBSP_FUSEROM_OK = 0,
  TZBSP_FUSEROM_NULL = 1,
  TZBSP_FUSEROM_BAD_ADDRESS = 2,  // outside both spaces, or not 4-byte aligned
  TZBSP_FUSEROM_NO_RAIL = 6,      // enabling programming failed
  TZBSP_FUSEROM_HW_ERROR = 7,     // controller error, or the row did not read back
  TZBSP_FUSEROM_NO_REGION = 8,    // no region holds the row in that space
  TZBSP_FUSEROM_READ_DISABLED = 9,
  TZBSP_FUSEROM_WRITE_DISABLED = 10,
  TZBSP_FUSEROM_ECC_ENABLED = 11,  // raw programming refused
  TZBSP_FUSEROM_NOT_ROW_START = 14,
  TZBSP_FUSEROM_ECC_ERROR = 15,  // the corrected read reported an error
  TZBSP_FUSEROM_BAD_ECC_TYPE = 0x7fffffff,
};

// Address spaces and controller registers.
constexpr uint32_t TZBSP_FUSE_RAW_FIRST = 0x70130;
constexpr uint32_t TZBSP_FUSE_RAW_LAST = 0x707fc;
constexpr uint32_t TZBSP_FUSE_CORRECTED_OFFSET = 0x4000;
constexpr uint32_t TZBSP_FUSE_PROG_SETUP0 = 0x7203c;
constexpr uint32_t TZBSP_FUSE_PROG_SETUP1 = 0x72044;
constexpr uint32_t TZBSP_FUSE_STATUS = 0x72048;
constexpr uint32_t TZBSP_FUSE_FLAGS = 0x72058;  // bit 0: corrected-read error
constexpr uint32_t TZBSP_FUSE_READ_DISABLE = 0x74150;
constexpr uint32_t TZBSP_FUSE_WRITE_DISABLE = 0x74158;
constexpr uint32_t TZBSP_FUSE_ECC_ENABLE = 0x74160;
constexpr uint32_t TZBSP_FUSE_CLOCK_CONFIG = 0x33e01c;
constexpr uint32_t TZBSP_FUSE_CLOCK_CMD = 0x33e018;  // bit 0: update in progress

// Polling bounds: the controller finishes a row word within microseconds
// and the clock switches within a few cycles, so these reads only run out
// on a broken block.
constexpr uint32_t TZBSP_FUSEROM_STATUS_POLLS = 100000;
constexpr uint32_t TZBSP_FUSEROM_CLOCK_POLLS = 100000;

// One region of the table.
struct tzbsp_fuse_region {
  uint32_t id;
  uint32_t rows;
  uint32_t ecc_type;  // 0 none, 2 controlled by the enable bit
  uint32_t raw_base;
  uint32_t corrected_base;
  uint32_t read_mask;
  uint32_t write_mask;
  uint32_t perm_word;  // 0: first register of each pair, 1: second
  uint32_t verify;
  uint32_t ecc_bit;
};

// A row of tzbsp_fuserom_write_rows' list.
struct tzbsp_fuse_row_write {
  uint32_t address;  // 0 ends the list
  uint32_t high;     // the word for address + 4
  uint32_t low;      // the word for address
};

extern "C" {

// The 41 regions, ended by id 45.
extern const tzbsp_fuse_region g_tzbsp_fuse_regions[];

uint32_t tzbsp_fuserom_read_row(uint32_t address, uint32_t space, uint32_t out[2]);
uint32_t tzbsp_fuserom_write_row(uint32_t address, const uint32_t value[2]);
uint32_t tzbsp_fuserom_program_row(uint32_t address, const uint32_t value[2]);
uint32_t tzbsp_fuserom_write_rows(const tzbsp_fuse_row_write* rows);
uint32_t tzbsp_fuserom_enable_write(void);
uint32_t tzbsp_fuserom_disable_write(void);
uint8_t tzbsp_fuserom_write_enabled(void);

// Plain accessors: they check only the output and the alignment.
uint32_t tzbsp_fuserom_read_word(uint32_t address, uint32_t* out);
uint32_t tzbsp_fuserom_read_pair(uint32_t address, uint32_t out[2]);
uint32_t tzbsp_fuserom_write_word(uint32_t address, uint32_t value);
uint32_t tzbsp_fuserom_status(uint32_t* out);

// The FUSEROM power rail (the PMIC driver): 0 or its error.
int tzbsp_pmic_fuserom_rail_on(void);
int tzbsp_pmic_fuserom_rail_off(void);

}  // extern "C"

// Back to the power-on state (programming off, no saved clock), for tests.
void tzbsp_fuserom_reset(void);

#endif  // SECURE_SECURITY_FUSEROM_H_
