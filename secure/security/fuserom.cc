#include "secure/security/fuserom.h"

#include "secure/kernel/devcfg.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/log.h"

namespace {

constexpr tzbsp_fuse_region region(uint32_t id, uint32_t rows, uint32_t ecc_type, uint32_t raw) {
  const uint32_t bit = id < 32 ? id : id - 32;
  return {id,        rows,      ecc_type,          raw, raw + TZBSP_FUSE_CORRECTED_OFFSET,
          1u << bit, 1u << bit, id < 32 ? 0u : 1u, 1,   id};
}

constexpr uint32_t kEndId = 45;

struct fuserom_state {
  uint8_t enabled;
  bool clock_saved;
  uint32_t clock_config;
};
fuserom_state g_fuserom;

bool in_space(uint32_t address) {
  const uint32_t end = TZBSP_FUSE_RAW_LAST + 4;
  return (address >= TZBSP_FUSE_RAW_FIRST && address < end) ||
         (address >= TZBSP_FUSE_RAW_FIRST + TZBSP_FUSE_CORRECTED_OFFSET &&
          address < end + TZBSP_FUSE_CORRECTED_OFFSET);
}

bool row_of(uint32_t base, uint32_t rows, uint32_t address) {
  return address >= base && (address - base) % 8 == 0 && (address - base) / 8 < rows;
}

// Null value, space, row start, region in the requested space, in that
// order.
uint32_t row_checks(uint32_t address, uint32_t space, const void* value,
                    const tzbsp_fuse_region** out) {
  if (value == nullptr) return TZBSP_FUSEROM_NULL;
  if (!in_space(address)) return TZBSP_FUSEROM_BAD_ADDRESS;
  bool row_start = false;
  for (const tzbsp_fuse_region* r = g_tzbsp_fuse_regions; r->id != kEndId; ++r) {
    if (row_of(r->raw_base, r->rows, address) || row_of(r->corrected_base, r->rows, address)) {
      row_start = true;
    }
  }
  if (!row_start) return TZBSP_FUSEROM_NOT_ROW_START;
  for (const tzbsp_fuse_region* r = g_tzbsp_fuse_regions; r->id != kEndId; ++r) {
    if (row_of(space == 0 ? r->raw_base : r->corrected_base, r->rows, address)) {
      *out = r;
      return TZBSP_FUSEROM_OK;
    }
  }
  return TZBSP_FUSEROM_NO_REGION;
}

bool read_disabled(const tzbsp_fuse_region* r) {
  return (hwio_read32(TZBSP_FUSE_READ_DISABLE + 4 * r->perm_word) & r->read_mask) != 0;
}

bool write_disabled(const tzbsp_fuse_region* r) {
  return (hwio_read32(TZBSP_FUSE_WRITE_DISABLE + 4 * r->perm_word) & r->write_mask) != 0;
}

// Whether error correction is on for the region: 0 or 1, or the unknown
// type's result.
uint32_t ecc_state(const tzbsp_fuse_region* r, bool* on) {
  if (r->ecc_type == 0) {
    *on = false;
    return TZBSP_FUSEROM_OK;
  }
  if (r->ecc_type != 2) return TZBSP_FUSEROM_BAD_ECC_TYPE;
  *on =
      ((hwio_read32(TZBSP_FUSE_ECC_ENABLE + 4 * (r->ecc_bit / 32)) >> (r->ecc_bit % 32)) & 1) != 0;
  return TZBSP_FUSEROM_OK;
}

// Waits until the controller leaves busy: 0 when done, 7 on an error status
// or when it stays busy past the bound.
uint32_t wait_idle() {
  for (uint32_t i = 0; i < TZBSP_FUSEROM_STATUS_POLLS; ++i) {
    uint32_t status = hwio_read32(TZBSP_FUSE_STATUS) & 3;
    if (status == 0) return TZBSP_FUSEROM_OK;
    if (status != 1) return TZBSP_FUSEROM_HW_ERROR;
  }
  return TZBSP_FUSEROM_HW_ERROR;
}

// Latches the fuse clock configuration: false when the update never
// completes.
bool update_clock() {
  hwio_write32(TZBSP_FUSE_CLOCK_CMD, (hwio_read32(TZBSP_FUSE_CLOCK_CMD) & 0x80000012u) | 1);
  for (uint32_t i = 0; i < TZBSP_FUSEROM_CLOCK_POLLS; ++i) {
    if ((hwio_read32(TZBSP_FUSE_CLOCK_CMD) & 1) == 0) return true;
  }
  tzbsp_log(TZBSP_LOG_ERROR, "fuse clock update timed out");
  return false;
}

}  // namespace

extern "C" {

const tzbsp_fuse_region g_tzbsp_fuse_regions[] = {
    region(2, 4, 0, 0x70130),   region(3, 1, 0, 0x70150),  region(4, 1, 0, 0x70158),
    region(5, 1, 0, 0x70160),   region(6, 1, 0, 0x70168),  region(7, 1, 0, 0x70170),
    region(8, 1, 0, 0x70178),   region(9, 1, 0, 0x70180),  region(10, 3, 0, 0x70188),
    region(11, 5, 0, 0x701a0),  region(12, 4, 0, 0x701c8), region(13, 17, 0, 0x701e8),
    region(14, 20, 0, 0x70270), region(15, 1, 0, 0x70310), region(16, 1, 0, 0x70318),
    region(17, 1, 2, 0x70320),  region(18, 1, 2, 0x70328), region(19, 1, 2, 0x70330),
    region(20, 1, 2, 0x70338),  region(21, 1, 2, 0x70340), region(22, 3, 2, 0x70348),
    region(23, 3, 2, 0x70360),  region(24, 2, 2, 0x70378), region(25, 5, 2, 0x70388),
    region(26, 5, 2, 0x703b0),  region(29, 3, 2, 0x706e0), region(30, 5, 2, 0x706f8),
    region(31, 2, 0, 0x70720),  region(32, 2, 0, 0x70730), region(33, 2, 0, 0x70740),
    region(34, 2, 0, 0x70750),  region(35, 2, 0, 0x70760), region(36, 2, 0, 0x70770),
    region(37, 2, 0, 0x70780),  region(38, 2, 0, 0x70790), region(39, 2, 0, 0x707a0),
    region(40, 2, 0, 0x707b0),  region(41, 2, 0, 0x707c0), region(42, 2, 0, 0x707d0),
    region(43, 2, 0, 0x707e0),  region(44, 2, 0, 0x707f0), {kEndId, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

uint32_t tzbsp_fuserom_read_word(uint32_t address, uint32_t* out) {
  if (out == nullptr) return TZBSP_FUSEROM_NULL;
  if ((address & 3) != 0) return TZBSP_FUSEROM_BAD_ADDRESS;
  *out = hwio_read32(address);
  return TZBSP_FUSEROM_OK;
}

uint32_t tzbsp_fuserom_read_pair(uint32_t address, uint32_t out[2]) {
  if (out == nullptr) return TZBSP_FUSEROM_NULL;
  if ((address & 3) != 0) return TZBSP_FUSEROM_BAD_ADDRESS;
  out[0] = hwio_read32(address);
  out[1] = hwio_read32(address + 4);
  return TZBSP_FUSEROM_OK;
}

uint32_t tzbsp_fuserom_write_word(uint32_t address, uint32_t value) {
  if ((address & 3) != 0) return TZBSP_FUSEROM_BAD_ADDRESS;
  hwio_write32(address, value);
  return TZBSP_FUSEROM_OK;
}

uint32_t tzbsp_fuserom_status(uint32_t* out) {
  uint32_t status = hwio_read32(TZBSP_FUSE_STATUS) & 3;
  if (out != nullptr) *out = status;
  return status;
}

uint32_t tzbsp_fuserom_read_row(uint32_t address, uint32_t space, uint32_t out[2]) {
  const tzbsp_fuse_region* r = nullptr;
  uint32_t rc = row_checks(address, space, out, &r);
  if (rc != TZBSP_FUSEROM_OK) return rc;
  if (read_disabled(r)) return TZBSP_FUSEROM_READ_DISABLED;
  bool ecc = false;
  rc = ecc_state(r, &ecc);
  if (rc != TZBSP_FUSEROM_OK) return rc;
  rc = tzbsp_fuserom_read_pair(address, out);
  if (rc != TZBSP_FUSEROM_OK) return rc;
  if (ecc && (hwio_read32(TZBSP_FUSE_FLAGS) & 1) != 0) {
    hwio_write32(TZBSP_FUSE_FLAGS, 1);
    return TZBSP_FUSEROM_ECC_ERROR;
  }
  return TZBSP_FUSEROM_OK;
}

uint32_t tzbsp_fuserom_program_row(uint32_t address, const uint32_t value[2]) {
  const tzbsp_fuse_region* r = nullptr;
  uint32_t rc = row_checks(address, 0, value, &r);
  if (rc != TZBSP_FUSEROM_OK) return rc;
  if (write_disabled(r)) return TZBSP_FUSEROM_WRITE_DISABLED;
  bool ecc = false;
  rc = ecc_state(r, &ecc);
  if (rc != TZBSP_FUSEROM_OK) return rc;
  if (ecc) return TZBSP_FUSEROM_ECC_ENABLED;
  if (read_disabled(r)) return TZBSP_FUSEROM_READ_DISABLED;

  if ((rc = wait_idle()) != TZBSP_FUSEROM_OK) return rc;
  if ((rc = tzbsp_fuserom_write_word(address, value[0])) != TZBSP_FUSEROM_OK) return rc;
  if ((rc = wait_idle()) != TZBSP_FUSEROM_OK) return rc;
  rc = tzbsp_fuserom_write_word(address + 4, value[1]);
  uint32_t idle = wait_idle();
  if (idle != TZBSP_FUSEROM_OK) return idle;
  if (rc != TZBSP_FUSEROM_OK) return rc;

  // Fuses cannot be cleared, so bits that were already blown are no error;
  // a row that cannot be read back is not known to be programmed.
  uint32_t back[2];
  if (tzbsp_fuserom_read_row(address, 0, back) != TZBSP_FUSEROM_OK) return TZBSP_FUSEROM_HW_ERROR;
  if (r->verify != 0 && ((back[0] & value[0]) != value[0] || (back[1] & value[1]) != value[1])) {
    return TZBSP_FUSEROM_HW_ERROR;
  }
  return TZBSP_FUSEROM_OK;
}

uint32_t tzbsp_fuserom_disable_write(void) {
  (void)tzbsp_pmic_fuserom_rail_off();
  tzbsp_busywait(1000);
  if (g_fuserom.clock_saved) {
    hwio_write32(TZBSP_FUSE_CLOCK_CONFIG, g_fuserom.clock_config);
    (void)update_clock();
    g_fuserom.clock_saved = false;
  }
  hwio_write32(TZBSP_FUSE_PROG_SETUP0, 0);
  hwio_write32(TZBSP_FUSE_PROG_SETUP1, 0x800);
  g_fuserom.enabled = 0;
  return TZBSP_FUSEROM_OK;
}

uint32_t tzbsp_fuserom_enable_write(void) {
  tzbsp_fuserom_disable_write();
  g_fuserom.clock_config = hwio_read32(TZBSP_FUSE_CLOCK_CONFIG) & 0x71f;
  g_fuserom.clock_saved = true;
  hwio_write32(TZBSP_FUSE_CLOCK_CONFIG, 15);
  if (!update_clock()) {
    tzbsp_fuserom_disable_write();
    return TZBSP_FUSEROM_NO_RAIL;
  }
  hwio_write32(TZBSP_FUSE_PROG_SETUP0, 5);
  hwio_write32(TZBSP_FUSE_PROG_SETUP1, 0xe90);
  if (tzbsp_pmic_fuserom_rail_on() != 0) {
    tzbsp_fuserom_disable_write();
    return TZBSP_FUSEROM_NO_RAIL;
  }
  g_fuserom.enabled = 1;
  return TZBSP_FUSEROM_OK;
}

uint8_t tzbsp_fuserom_write_enabled(void) { return g_fuserom.enabled; }

uint32_t tzbsp_fuserom_write_row(uint32_t address, const uint32_t value[2]) {
  uint32_t rc = tzbsp_fuserom_enable_write();
  if (rc == TZBSP_FUSEROM_OK) rc = tzbsp_fuserom_program_row(address, value);
  tzbsp_fuserom_disable_write();
  return rc;
}

uint32_t tzbsp_fuserom_write_rows(const tzbsp_fuse_row_write* rows) {
  if (rows == nullptr) return TZBSP_FUSEROM_NULL;
  uint32_t rc = tzbsp_fuserom_enable_write();
  for (; rc == TZBSP_FUSEROM_OK && rows->address != 0; ++rows) {
    const uint32_t value[2] = {rows->low, rows->high};
    rc = tzbsp_fuserom_program_row(rows->address, value);
  }
  tzbsp_fuserom_disable_write();
  return rc;
}

}  // extern "C"

void tzbsp_fuserom_reset(void) { g_fuserom = {}; }
