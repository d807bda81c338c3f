#include "secure/security/rot_transfer.h"

#include <string.h>

#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/log.h"
#include "secure/kernel/oem_config.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/fuserom.h"

namespace {

constexpr uint32_t kRecordSize = TZBSP_ROT_HASH_SIZE + 1;
constexpr uint32_t kChunk = 7;
// Activation: row 0x70160 first, then row 0x70158.
constexpr tzbsp_fuse_row_request kActivate[2] = {{0x70160, 0x40000000, 0, 0},
                                                 {0x70158, 0x40000030, 0, 0}};
// Corrected rows that stop the transfer: 0x74188 low bit 20, and the last
// data row's selection bits (already written).
constexpr uint32_t kBlockRow = 0x74188;
constexpr uint32_t kBlockBit = 1u << 20;
constexpr uint32_t kLastRow =
    TZBSP_ROT_FIRST_ROW + 8 * (TZBSP_ROT_ROWS - 1) + TZBSP_FUSE_CORRECTED_OFFSET;

// Logs an error event with its values (the source line or the row first).
void report(uint32_t event, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
            uint32_t e = 0) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %x %x %x %x %x)", uint64_t{event}, uint64_t{a}, uint64_t{b},
            uint64_t{c}, uint64_t{d}, uint64_t{e});
}

// The row's two words, or false when it cannot be read.
bool read_row(uint32_t row, uint32_t window, uint32_t words[2]) {
  uint32_t status = 0;
  tzbsp_fuse_read(row, window, g_tzbsp_fuse_row_buffer, &status);
  memcpy(words, g_tzbsp_fuse_row_buffer, 8);
  tzbsp_memset_byte(g_tzbsp_fuse_row_buffer, 0, sizeof(g_tzbsp_fuse_row_buffer));
  return status == 0;
}

// Whether the device takes a transfer now: image authentication on, the
// blocking fuse clear, the boot chain's record word 0 and the rows empty.
bool transfer_allowed() {
  if (!tzbsp_secboot_is_enabled(1)) return false;
  uint32_t w[2];
  if (!read_row(kBlockRow, 1, w) || (w[0] & kBlockBit) != 0) return false;
  if (!tzbsp_boot_rec0_word_is_zero()) return false;
  if (!read_row(kLastRow, 1, w) || (w[1] & 3) != 0) return false;
  return true;
}

}  // namespace

extern "C" {

int tzbsp_fuse_write_verify(tzbsp_fuse_row_request* request) {
  if (request == nullptr) return 1;
  const uint32_t words[2] = {request->low, request->high};
  memcpy(g_tzbsp_fuse_row_buffer, words, 8);
  tzbsp_fuse_write_row(request->row, g_tzbsp_fuse_row_buffer, 0, &request->status);
  tzbsp_memset_byte(g_tzbsp_fuse_row_buffer, 0, sizeof(g_tzbsp_fuse_row_buffer));
  if (request->status != 0) {
    report(0x8000038, 0x95, request->row, request->low, request->high, request->status);
    return 1;
  }
  uint32_t got[2];
  if (!read_row(request->row, 0, got)) {
    report(0x8000032, 0xa5, request->row);
    return 1;
  }
  if ((got[0] & request->low) != request->low || (got[1] & request->high) != request->high) {
    report(0x8000032, 0xb4, request->row, request->low, request->high, got[0]);
    return 1;
  }
  return 0;
}

int tzbsp_rot_transfer(const uint8_t* hash, uint32_t length, uint8_t apps, uint8_t modem) {
  // A hash shorter than the record's would be read past its end.
  if (hash == nullptr || length < TZBSP_ROT_HASH_SIZE) return 1;
  if (!transfer_allowed()) return 0;
  uint8_t record[kRecordSize];
  memcpy(record, hash, TZBSP_ROT_HASH_SIZE);
  record[TZBSP_ROT_HASH_SIZE] = static_cast<uint8_t>((apps ? 1 : 0) | (modem ? 2 : 0));
  int rc = 0;
  for (uint32_t i = 0; i < TZBSP_ROT_ROWS && rc == 0; ++i) {
    uint8_t chunk[kChunk] = {};
    const uint32_t start = i * kChunk;
    const uint32_t n = kRecordSize - start < kChunk ? kRecordSize - start : kChunk;
    memcpy(chunk, record + start, n);
    tzbsp_fuse_row_request req = {TZBSP_ROT_FIRST_ROW + 8 * i, 0, 0, 0};
    for (int b = 0; b < 4; ++b) req.low |= uint32_t{chunk[b]} << (8 * b);
    for (int b = 0; b < 3; ++b) req.high |= uint32_t{chunk[4 + b]} << (8 * b);
    req.high = tzbsp_fuse_row_ecc(req.low, req.high);
    if (tzbsp_fuse_write_verify(&req) != 0) {
      report(0x800002f, req.row);
      rc = 1;
    }
    tzbsp_memset_byte(chunk, 0, sizeof(chunk));
  }
  for (uint32_t i = 0; i < 2 && rc == 0; ++i) {
    tzbsp_fuse_row_request req = kActivate[i];
    if (tzbsp_fuse_write_verify(&req) != 0) {
      report(i == 0 ? 0x800002f : 0x8000031, req.row);
      rc = 1;
    }
  }
  tzbsp_memset_byte(record, 0, sizeof(record));
  return rc;
}

int tzbsp_rot_transfer_init(void) {
  uint8_t apps = 0, modem = 0;
  if (tzbsp_oem_get_rot_transfer(&apps, &modem) != 0) {
    report(0x8000033, 0x1c9, apps, modem);
    return 1;
  }
  if (!apps && !modem) return 0;
  uint64_t address = 0;
  uint32_t length = 0;
  if (tzbsp_oem_get_rot_pk_hash1(&address, &length) != 0 || address == 0) {
    report(0x8000034, 0x1d1, static_cast<uint32_t>(address), length);
    return 1;
  }
  // Byte-sequence settings report one more than the bytes they hold.
  const uint32_t bytes = length == 0 ? 0 : length - 1;
  if (bytes != TZBSP_ROT_HASH_SIZE) {
    report(0x8000036, 0x1d8, TZBSP_ROT_HASH_SIZE, bytes);
    return 1;
  }
  // The setting's value is the kernel's own view of the configuration.
  const uint8_t* hash = reinterpret_cast<const uint8_t*>(address);
  return tzbsp_rot_transfer(hash, TZBSP_ROT_HASH_SIZE, apps, modem);
}

}  // extern "C"
