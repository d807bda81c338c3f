#include "secure/security/fuse_rows.h"

#include <string.h>

#include "secure/crypto/crypto_interim.h"
#include "secure/kernel/debug_policy.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/timer.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/fuserom.h"

extern "C" {
uint8_t g_tzbsp_fuse_row_buffer[8];
}

namespace {

// The fuse register regions a row operation maps, in order (unmapped in
// the same order), and those around a field read.
constexpr uint32_t kRowRegions[] = {0, 2, 1};
constexpr uint32_t kStateRegions[] = {0, 2, 1, 3};
constexpr uint32_t kFieldRegions[] = {3, 1, 0, 2};

template <size_t N>
void map(const uint32_t (&ids)[N]) {
  for (uint32_t id : ids) tzbsp_map_hw_region(id);
}
template <size_t N>
void unmap(const uint32_t (&ids)[N]) {
  for (uint32_t id : ids) tzbsp_unmap_hw_region(id);
}

void log_values(int level, uint32_t event, uint32_t a, uint32_t b = 0, uint32_t c = 0,
                uint32_t d = 0) {
  tzbsp_log(level, "(%x %x %x %x %x)", uint64_t{event}, uint64_t{a}, uint64_t{b}, uint64_t{c},
            uint64_t{d});
}

// The two words of a field, with the regions mapped around the read.
bool read_field(const tzbsp_fuse_field& f, uint32_t words[2]) {
  map(kStateRegions);
  uint32_t rc = tzbsp_fuserom_read_pair(f.address, words);
  unmap(kStateRegions);
  if (rc != TZBSP_FUSEROM_OK) {
    log_values(TZBSP_LOG_ERROR, 0x600003b, f.address, rc);
    return false;
  }
  return true;
}

bool field_ok(const tzbsp_fuse_field* list, int line) {
  if (list == nullptr) {
    log_values(TZBSP_LOG_ERROR, 0x6000038, static_cast<uint32_t>(line));
    return false;
  }
  if (list->address == 0) {
    log_values(TZBSP_LOG_ERROR, 0x6000039, static_cast<uint32_t>(line));
    return false;
  }
  return true;
}

bool equal(const tzbsp_fuse_field& f) {
  uint32_t w[2];
  if (!read_field(f, w)) return false;
  for (int i = 0; i < 2; ++i) {
    if (f.mask[i] != 0 && ((w[i] ^ f.expected[i]) & f.mask[i]) != 0) {
      log_values(TZBSP_LOG_APP, 0x600003a, f.address, f.expected[i], f.mask[i], w[i]);
      return false;
    }
  }
  return true;
}

bool any_set(const tzbsp_fuse_field& f) {
  uint32_t w[2];
  if (!read_field(f, w)) return false;
  for (int i = 0; i < 2; ++i) {
    if (f.mask[i] != 0 && (w[i] & f.mask[i]) == 0) {
      log_values(TZBSP_LOG_APP, 0x600003c, f.address, f.mask[i], w[i]);
      return false;
    }
  }
  return true;
}

// The fixed field lists of the security state.
constexpr tzbsp_fuse_field kAuthWord1[] = {{0x76048, {0, 0x20}, {0, 0x20}}, {}};
constexpr tzbsp_fuse_field kAuthWord2[] = {{0x7604c, {0x20, 0x20}, {0x20, 0x20}}, {}};
constexpr tzbsp_fuse_field kFusedKey1[] = {{0x76048, {0, 0x10}, {0, 0x10}}, {}};
constexpr tzbsp_fuse_field kFusedKey2[] = {{0x7604c, {0x10, 0x10}, {0x10, 0x10}}, {}};
constexpr tzbsp_fuse_field kKeyHashRows[] = {{0x741c8, {}, {0xffffffff, 0x00ffffff}},
                                             {0x741d0, {}, {0xffffffff, 0x00ffffff}},
                                             {0x741d8, {}, {0xffffffff, 0x00ffffff}},
                                             {0x741e0, {}, {0xffffffff, 0x00ffffff}},
                                             {}};
constexpr tzbsp_fuse_field kDebugDisabled[] = {
    {0x74188, {0, 0xf7bfbde0}, {0, 0xf7bfbde0}}, {0x74190, {0x6ba, 0}, {0x6ba, 0}}, {}};
constexpr tzbsp_fuse_field kDebugRow[] = {{0x760c8, {}, {0xffffffff, 0xffffffff}}, {}};
constexpr tzbsp_fuse_field kField74198[] = {{0x74198, {0, 0xf}, {0, 0xf}}, {}};
constexpr tzbsp_fuse_field kPermissions[] = {{0x74160, {0x05000000, 0}, {0x05000000, 0}},
                                             {0x74150, {1u << 26, 0}, {1u << 26, 0}},
                                             {0x74158, {0x05001408, 0}, {0x05001408, 0}},
                                             {}};
constexpr tzbsp_fuse_field kArbEnable[] = {{0x74178, {1u << 24, 0}, {1u << 24, 0}}, {}};
constexpr tzbsp_fuse_field kSenseDone[] = {{0x72060, {}, {0, 0x4000000}}, {}};

constexpr uint32_t kSensePolls = 100000;  // besides the 1000 µs time limit

// Waits for the controller to leave busy: false on an error status or past
// the bound.
bool controller_idle() {
  for (uint32_t i = 0; i < TZBSP_FUSEROM_STATUS_POLLS; ++i) {
    uint32_t status = tzbsp_fuserom_status(nullptr);
    if (status == 0) return true;
    if (status != 1) return false;
  }
  return false;
}

// The fuse controller's sense check: true when it failed.
bool sense_failed() {
  map(kStateRegions);
  uint32_t error = 0;
  if (!controller_idle()) error = 7;
  if (error == 0) error = tzbsp_fuserom_write_word(0x72060, 1);
  if (error == 0 && !controller_idle()) error = 7;
  if (error == 0) error = tzbsp_fuserom_write_word(0x72064, 0);
  if (error == 0 && !controller_idle()) error = 7;
  unmap(kStateRegions);
  if (error != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "(%x %x %x %x %x %x)", uint64_t{0x600003d}, uint64_t{0xe1},
              uint64_t{0x72060}, uint64_t{1}, uint64_t{0}, uint64_t{error});
    return true;
  }
  const uint64_t start = tzbsp_cur_time_us();
  for (uint32_t i = 0; i < kSensePolls; ++i) {
    if (tzbsp_fuse_fields_any_set(kSenseDone)) return false;
    if (tzbsp_cur_time_us() - start >= 1000) break;
  }
  return true;
}

uint32_t read_field_word(uint32_t address, uint32_t mask) {
  uint32_t w = 0;
  map(kFieldRegions);
  tzbsp_fuserom_read_word(address, &w);
  unmap(kFieldRegions);
  return w & mask;
}

// Reads the corrected row, ORs mask into its low word and blows the raw row.
// The enable writer reports a failed read with the row alone and the words
// it read before it blows.
int blow_low_bits(uint32_t corrected, uint32_t mask, uint32_t read_event, uint32_t write_event,
                  bool enable_writer = false) {
  uint32_t status = 0;
  tzbsp_fuse_read(corrected, 1, g_tzbsp_fuse_row_buffer, &status);
  int rc = 0;
  if (status != TZBSP_FUSEROM_OK) {
    if (enable_writer) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx)", uint64_t{read_event}, uint64_t{corrected});
    } else {
      log_values(TZBSP_LOG_ERROR, read_event, corrected, status);
    }
    rc = -1;
  } else {
    uint32_t w[2];
    memcpy(w, g_tzbsp_fuse_row_buffer, 8);
    if (enable_writer) {
      tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", uint64_t{0xb000025}, uint64_t{w[0]},
                uint64_t{w[1]});
    }
    w[0] |= mask;
    memcpy(g_tzbsp_fuse_row_buffer, w, 8);
    tzbsp_fuse_write_row(corrected - TZBSP_FUSE_CORRECTED_OFFSET, g_tzbsp_fuse_row_buffer, 0,
                         &status);
    if (status != TZBSP_FUSEROM_OK) {
      log_values(TZBSP_LOG_ERROR, write_event, w[0], w[1], status);
      rc = -1;
    }
  }
  tzbsp_memset_byte(g_tzbsp_fuse_row_buffer, 0, sizeof(g_tzbsp_fuse_row_buffer));
  return rc;
}

}  // namespace

void* tzbsp_memset_byte(void* ptr, int value, uint32_t length) {
  // Volatile stores: the fills that wipe keys must not be optimised away.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(ptr);
  for (uint32_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(value);
  return ptr;
}

extern "C" {

int tzbsp_fuse_read(uint32_t address, uint32_t window, uint8_t* buffer, uint32_t* status) {
  uint32_t words[2] = {};
  map(kRowRegions);
  uint32_t rc =
      buffer == nullptr ? TZBSP_FUSEROM_NULL : tzbsp_fuserom_read_row(address, window, words);
  unmap(kRowRegions);
  if (rc == TZBSP_FUSEROM_OK) memcpy(buffer, words, 8);
  if (status != nullptr) *status = rc;
  return 0;
}

int tzbsp_fuse_write_row(uint32_t address, const uint8_t* buffer, uint32_t unused,
                         uint32_t* status) {
  (void)unused;
  uint32_t rc = TZBSP_FUSEROM_NULL;
  if (buffer != nullptr) {
    tzbsp_dcache_flush_region(buffer, 8);
    uint32_t words[2];
    memcpy(words, buffer, 8);
    map(kRowRegions);
    rc = tzbsp_fuserom_write_row(address, words);
    unmap(kRowRegions);
  }
  if (status != nullptr) *status = rc;
  return 0;
}

bool tzbsp_fuse_fields_equal(const tzbsp_fuse_field* list) {
  if (!field_ok(list, __LINE__)) return false;
  for (; list->address != 0; ++list) {
    if (!equal(*list)) return false;
  }
  return true;
}

bool tzbsp_fuse_fields_any_set(const tzbsp_fuse_field* list) {
  if (!field_ok(list, __LINE__)) return false;
  for (; list->address != 0; ++list) {
    if (!any_set(*list)) return false;
  }
  return true;
}

int tz_get_secure_state(uint8_t* out, uint32_t length) {
  if (out == nullptr || length < 8) {
    log_values(TZBSP_LOG_ERROR, 0x6000038, 0x247);
    return -16;
  }
  memset(out, 0, 8);
  uint32_t state = 0;
  bool auth = tzbsp_fuse_fields_equal(kAuthWord1) && tzbsp_fuse_fields_equal(kAuthWord2);
  if (!auth) {
    state |= TZBSP_STATE_NO_SECURE_BOOT;
  } else if (tzbsp_fuse_fields_any_set(kFusedKey1) || tzbsp_fuse_fields_any_set(kFusedKey2)) {
    if (!tzbsp_fuse_fields_any_set(kKeyHashRows)) state |= TZBSP_STATE_NO_SECURE_BOOT;
  }
  if (sense_failed()) state |= TZBSP_STATE_SENSE_FAILED;
  if (!tzbsp_fuse_fields_equal(kDebugDisabled) || tzbsp_fuse_fields_any_set(kDebugRow)) {
    state |= TZBSP_STATE_DEBUG_POSSIBLE;
  }
  if (!tzbsp_fuse_fields_equal(kField74198)) state |= TZBSP_STATE_FIELD_74198_OPEN;
  if (!tzbsp_fuse_fields_equal(kPermissions)) state |= TZBSP_STATE_PERMISSIONS_OPEN;
  if (!tzbsp_fuse_fields_equal(kArbEnable)) state |= TZBSP_STATE_NO_ANTI_ROLLBACK;
  if (!tzbsp_boot_debug_allowed()) state |= TZBSP_STATE_BOOT_NO_DEBUG;
  memcpy(out, &state, 4);
  return 0;
}

int tzbsp_secure_state_smc(uint64_t* results) {
  if (results == nullptr) return -18;
  uint32_t words[2];
  int rc = tz_get_secure_state(reinterpret_cast<uint8_t*>(words), sizeof(words));
  if (rc != 0) return rc;
  results[0] = words[0];
  results[1] = words[1];
  results[2] = 0;
  return 0;
}

int tzbsp_secure_state_buf_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  (void)results;
  if (buffer == 0 || length < 8) return -16;
  if (!tzbsp_is_ns_range(buffer, 8) || tzbsp_is_range_in_region_list(buffer, 8) == 0) return -18;
  uint8_t* out = static_cast<uint8_t*>(phys_ptr(buffer, 8));
  if (out == nullptr) return -18;
  int rc = tz_get_secure_state(out, 8);
  tzbsp_dcache_flush_region(out, 8);
  return rc;
}

uint32_t tzbsp_fuse_fld_7419c_b2(void) { return read_field_word(0x7419c, 1u << 2); }
uint32_t tzbsp_fuse_fld_7419c_b1(void) { return read_field_word(0x7419c, 1u << 1); }
uint32_t tzbsp_fuse_fld_74170(void) { return read_field_word(0x74170, 0xffffffff); }
uint32_t tzbsp_fuse_fld_74178_ver(void) { return read_field_word(0x74178, 0xffff00); }
uint32_t tzbsp_fuse_fld_74178_b24(void) { return read_field_word(0x74178, 1u << 24); }
uint32_t tzbsp_fuse_fld_760cc(void) { return read_field_word(0x760cc, 0xe7); }
uint32_t tzbsp_fuse_fld_7208c(void) { return read_field_word(0x7208c, 0x12); }

uint32_t tzbsp_fuse_fld_debug_combo(void) {
  static const uint32_t kOrder[8] = {0x74190, 0x741b4, 0x7418c, 0x741b4,
                                     0x74190, 0x741b4, 0x74190, 0x741b4};
  uint32_t w[8] = {};
  map(kFieldRegions);
  for (int i = 0; i < 8; ++i) tzbsp_fuserom_read_word(kOrder[i], &w[i]);
  unmap(kFieldRegions);
  const bool pairs =
      ((w[0] & (1u << 5)) || (w[1] & (1u << 13))) && ((w[2] & (1u << 31)) || (w[3] & (1u << 7))) &&
      ((w[4] & (1u << 7)) || (w[5] & (1u << 15))) && ((w[6] & (1u << 1)) || (w[7] & (1u << 9)));
  return pairs ? 1 : 0;
}

uint32_t tzbsp_fuse_ver_mask32(uint32_t n) {
  return n < 32 ? (n == 0 ? 0 : (2u << (n - 1)) - 1) : 0xffffffffu;
}

uint32_t tzbsp_fuse_ver_mask16(uint32_t n) {
  return n < 16 ? (n == 0 ? 0 : (0x200u << (n - 1)) - 0x100) : 0xffff00u;
}

int tzbsp_fuse_blow_ver32(uint32_t n) {
  return blow_low_bits(0x74170, tzbsp_fuse_ver_mask32(n), 0x8000021, 0x8000005);
}

int tzbsp_fuse_blow_ver16(uint32_t n) {
  return blow_low_bits(0x74178, tzbsp_fuse_ver_mask16(n), 0x8000021, 0x8000005);
}

int tzbsp_fuse_blow_arb_enable(void) {
  return blow_low_bits(0x74178, 1u << 24, 0x8000021, 0xb000024, true);
}

uint32_t tzbsp_fuse_row_ecc(uint32_t low, uint32_t high) {
  uint32_t r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0;
  for (int i = 0; i < 56; ++i) {
    const uint32_t x = i < 32 ? (low >> i) & 1 : (high >> (i - 32)) & 1;
    const uint32_t n2 = r1 ^ x;
    const uint32_t n1 = n2 ^ r7;
    const uint32_t n7 = r6, n6 = r5, n5 = r4;
    const uint32_t n4 = r3 ^ n2;
    const uint32_t n3 = r2;
    r1 = n1, r2 = n2, r3 = n3, r4 = n4, r5 = n5, r6 = n6, r7 = n7;
  }
  const uint32_t code = r1 | r7 << 1 | r6 << 2 | r5 << 3 | r4 << 4 | r3 << 5 | r2 << 6;
  return high | code << 24;
}

uint32_t tzbsp_fuse_perm_check(void) {
  uint8_t a[8], b[8];
  uint32_t sa = 0, sb = 0;
  tzbsp_fuse_read(0x74378, 1, a, &sa);
  tzbsp_fuse_read(0x74380, 1, b, &sb);
  if (sa != TZBSP_FUSEROM_OK || sb != TZBSP_FUSEROM_OK) return 0xff;
  uint32_t wa[2], wb[2];
  memcpy(wa, a, 8);
  memcpy(wb, b, 8);
  return ((wa[0] & 0x20000020) || (wa[1] & 0x202020) || (wb[0] & 0x20202020) || (wb[1] & 0x202020))
             ? 1
             : 0;
}

}  // extern "C"
