// Anti-rollback versions held in fuses: the shared 48-bit thermometer field
// (rows 0x70170 and 0x70178) and the table of per-id fuse fields, and the
// routing of every id to its store. The replay-protected version table is in
// rollback_table.cc.
#include "secure/security/rollback.h"

#include <string.h>

#include "secure/kernel/debug_policy.h"
#include "secure/kernel/log.h"
#include "secure/kernel/platform_interim.h"
#include "secure/security/fuse_rows.h"
#include "secure/security/rollback_internal.h"

namespace {

// Fills the unused id slots of a field.
constexpr uint32_t kNoId = 0x7fffffff;

// Ids in one entry share one field, so raising one raises the others. A version is the number of
// set bits, so id 512 with its 5-bit mask can count to 5. Fields also share words: 0x7017c holds
// bits 0-11 for id 21, 12-16 for id 512 and 17-27 for id 5. Masks in a word must not overlap, and
// each shift must be the mask's lowest bit, because blow_field fills upwards from there.
const tzbsp_rollback_fuse_field kFields[] = {
    {{0, 9, 18, 22, kNoId}, 0x7019c, 0x1, 0x70168, 0xffffffff, 0, 0x7016c, 0xffffffff, 0, 0},
    {{7, kNoId, kNoId, kNoId, kNoId}, 0x7019c, 0x1, 0x70174, 0x1ffff, 0, 0, 0, 0, 0},
    {{21, kNoId, kNoId, kNoId, kNoId}, 0x7019c, 0x1, 0x7017c, 0xfff, 0, 0, 0, 0, 0},
    {{10, kNoId, kNoId, kNoId, kNoId}, 0x7019c, 0x1, 0x70174, 0x1fe0000, 17, 0, 0, 0, 0},
    {{5, kNoId, kNoId, kNoId, kNoId}, 0x7019c, 0x1, 0x7017c, 0xffe0000, 17, 0, 0, 0, 0},
    {{512, kNoId, kNoId, kNoId, kNoId}, 0x7019c, 0x1, 0x7017c, 0x1f000, 12, 0, 0, 0, 0},
};
constexpr uint32_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);
// The table with the versions asked for since boot.
tzbsp_rollback_fuse_field g_fields[kFieldCount];
bool g_fields_set;

tzbsp_rollback_fuse_field* fields() {
  if (!g_fields_set) {
    // Works on a copy, so clearing g_fields_set is enough to drop every wanted version: the next
    // call copies the constants again.
    memcpy(g_fields, kFields, sizeof(g_fields));
    g_fields_set = true;
  }
  return g_fields;
}

struct cached_flag {
  bool known;
  bool value;
};
cached_flag g_fuse_enforced, g_rpmb_enforced;

// Set bits of a word (the kernel image uses no FP/SIMD instructions, which
// the compiler's own bit count would pull in).
uint32_t ones(uint32_t w) {
  uint32_t n = 0;
  // Each step clears the lowest set bit, so 0xb0 takes three rounds.
  for (; w != 0; w &= w - 1) ++n;
  return n;
}

bool shared_field_id(int32_t id) {
  return id == 4 || id == 13 || id == 14 || id == 15 || id == 16 || id == 20 || id == 24;
}
bool fuse_table_id(int32_t id) {
  return id == 512 || id == 0 || id == 5 || id == 7 || id == 9 || id == 10 || id == 21 || id == 22;
}

// Fuse-field events carry the source line and the code (and one more
// value for some).
void field_event(uint32_t event, uint32_t line, uint64_t code) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx)", uint64_t{event}, uint64_t{line}, code);
}
void field_event4(uint32_t event, uint32_t line, uint64_t code, uint64_t value) {
  tzbsp_log(TZBSP_LOG_ERROR, "(%x %lx %lx %lx)", uint64_t{event}, uint64_t{line}, code, value);
}

// 1 raw, 2 corrected, 0 none.
uint32_t window_of(uint32_t address) {
  // Readers pass this result minus 1 to tzbsp_fuse_read, so 0 has to be rejected before the
  // subtraction.
  if (address >= 0x70150 && address < 0x72000) return 1;
  if (address >= 0x74150 && address < 0x76000) return 2;
  return 0;
}

// The row holding a word, and whether the word is the row's high half.
uint32_t row_of(uint32_t address) { return address & ~7u; }
bool high_half(uint32_t address) { return (address & 4) != 0; }

// The field's mask and shift in one of its words; false for a word outside
// the field.
bool word_part(const tzbsp_rollback_fuse_field& f, uint32_t address, uint32_t* mask,
               uint32_t* shift) {
  // Only the first and last words have masks of their own; any word between them belongs wholly to
  // the field.
  if (address == f.first_word) {
    *mask = f.first_mask;
    *shift = f.first_shift;
  } else if (f.last_word != 0 && address == f.last_word) {
    *mask = f.last_mask;
    *shift = f.last_shift;
  } else if (f.last_word != 0 && address > f.first_word && address < f.last_word) {
    *mask = 0xffffffff;
    *shift = 0;
  } else {
    return false;
  }
  return true;
}

// The field's blown bits; 0 or the read code.
int count_field(const tzbsp_rollback_fuse_field& f, uint32_t* count) {
  uint32_t word = 0;
  int rc = tzbsp_rollback_fuse_word_read(f.first_word, &word);
  if (rc != 0) {
    field_event(0x5000049, __LINE__, static_cast<uint32_t>(rc));
    return rc;
  }
  uint32_t n = ones(word & f.first_mask);
  if (f.last_word != 0) {
    // Runs only for fields of three or more words; with 0x70168 and 0x7016c there is nothing in
    // between.
    for (uint32_t a = f.first_word + 4; a < f.last_word; a += 4) {
      rc = tzbsp_rollback_fuse_word_read(a, &word);
      if (rc != 0) {
        field_event(0x500004a, __LINE__, static_cast<uint32_t>(rc));
        return rc;
      }
      n += ones(word);
    }
    rc = tzbsp_rollback_fuse_word_read(f.last_word, &word);
    if (rc != 0) {
      field_event(0x500004b, __LINE__, static_cast<uint32_t>(rc));
      return rc;
    }
    n += ones(word & f.last_mask);
  }
  *count = n;
  return 0;
}

// Blows bits into the word at address (ORed into its row); 0 or the code.
int blow_word(uint32_t address, uint32_t bits) {
  if (window_of(address) == 0) {
    field_event(0x5000046, __LINE__, 6);
    return 6;
  }
  if ((address & 3) != 0) return 2;
  const uint32_t row = row_of(address);
  uint8_t buffer[8];
  uint32_t status = 0;
  // Rows are written whole, so the present contents are read first and kept. Row 0x70170, for
  // example, carries the fields of ids 7 and 10 in its high half, next to the shared field's low
  // half.
  tzbsp_fuse_read(row, window_of(address) - 1, buffer, &status);
  if (status != 0) {
    field_event4(0x5000047, __LINE__, 4, status);
    return 4;
  }
  uint32_t half[2];
  memcpy(half, buffer, 8);
  half[high_half(address) ? 1 : 0] |= bits;
  memcpy(buffer, half, 8);
  tzbsp_fuse_write_row(row, buffer, 0, &status);
  if (status != 0) {
    field_event4(0x5000048, __LINE__, 5, status);
    return 5;
  }
  return 0;
}

int blow_field(const tzbsp_rollback_fuse_field& f) {
  // Rebuilds the whole pattern for the wanted version, not just the missing bits, starting at the
  // first word and carrying the remainder on.
  uint32_t r = f.wanted;
  for (uint32_t address = f.first_word;; address += 4) {
    uint32_t mask = 0, shift = 0;
    if (!word_part(f, address, &mask, &shift) || mask == 0) {
      field_event(0x5000042, __LINE__, 9);
      return 9;
    }
    const uint32_t room = ones(mask);
    const uint32_t k = r < room ? r : room;
    r -= k;
    uint32_t bits = 0;
    // The lowest k bits of the field: for id 10 with 3 wanted, 7 << 17 = 0xe0000. In the two-word
    // field, 40 wanted gives 0xffffffff and then 0xff.
    if (k != 0) bits = ((k >= 32 ? 0xffffffffu : (2u << (k - 1)) - 1) << shift) & mask;
    int rc = blow_word(address, bits);
    if (rc != 0) {
      field_event(0x5000043, __LINE__, static_cast<uint32_t>(rc));
      return rc;
    }
    uint32_t back = 0;
    rc = tzbsp_rollback_fuse_word_read(address, &back);
    if (rc != 0) {
      field_event(0x5000044, __LINE__, static_cast<uint32_t>(rc));
      return rc;
    }
    // Compares for equality, so a bit that failed to blow and a stray bit above the pattern both
    // end in code 10. Bits of neighbouring fields are masked out.
    if ((back & mask) != bits) {
      field_event4(0x5000045, __LINE__, 10, bits);
      return 10;
    }
    if (r == 0 || f.last_word == 0 || address + 4 > f.last_word) return 0;
  }
}

uint32_t shared_field_version() {
  // The second part is the 16 bits from bit 8, so the highest version is 32 + 16 = 48.
  return ones(tzbsp_fuse_fld_74170()) + ones(tzbsp_fuse_fld_74178_ver() & 0xffff00u);
}

// Blows the thermometer up to version v: 32 bits in row 0x70170, the rest
// from bit 8 of row 0x70178.
int record_shared(uint32_t v) {
  if (!tzbsp_rollback_fuse_enforced() || v == 0) return 0;
  // Fills the first row before touching the second: version 35 blows 32 bits here and 3 below. A
  // failure here leaves the second row alone.
  if (tzbsp_fuse_blow_ver32(v > 32 ? 32 : v) != 0) return -1;
  if (v > 32 && tzbsp_fuse_blow_ver16(v - 32) != 0) return -1;
  return 0;
}

}  // namespace

extern "C" {

void tzbsp_rollback_reset(void) {
  g_fields_set = false;
  g_fuse_enforced = g_rpmb_enforced = {};
  tzbsp_rollback_table_reset();
}

bool tzbsp_rollback_fuse_enforced(void) {
  // Evaluated once and then kept until tzbsp_rollback_reset, so later changes to the fuse or to
  // secure boot go unseen. The secure boot query is skipped when the fuse bit is clear.
  if (!g_fuse_enforced.known) {
    g_fuse_enforced = {true, tzbsp_fuse_fld_7419c_b2() != 0 && tzbsp_secboot_is_enabled(1)};
  }
  return g_fuse_enforced.value;
}

bool tzbsp_rollback_rpmb_enforced(void) {
  if (!g_rpmb_enforced.known) {
    g_rpmb_enforced = {true, tzbsp_fuse_fld_7419c_b1() != 0 && tzbsp_secboot_is_enabled(1)};
  }
  return g_rpmb_enforced.value;
}

tzbsp_rollback_fuse_field* tzbsp_rollback_field_find(int32_t id) {
  tzbsp_rollback_fuse_field* all = fields();
  for (uint32_t i = 0; i < kFieldCount; ++i) {
    for (int32_t listed : all[i].ids) {
      if (listed == id) return &all[i];
    }
  }
  return nullptr;
}

bool tzbsp_rollback_field_enabled(const tzbsp_rollback_fuse_field* f) {
  // A null field, a missing enable word and a failed read all count as not enabled.
  if (f == nullptr || f->enable_word == 0) return false;
  uint32_t word = 0;
  return tzbsp_rollback_fuse_word_read(f->enable_word, &word) == 0 && (word & f->enable_mask) != 0;
}

int tzbsp_rollback_fuse_word_read(uint32_t address, uint32_t* word) {
  if (address == 0 || word == nullptr) return 3;
  // On every error path the caller's word is left as it was.
  if ((address & 3) != 0) return 2;
  const uint32_t window = window_of(address);
  if (window == 0) return 6;
  uint8_t buffer[8];
  uint32_t status = 0;
  tzbsp_fuse_read(row_of(address), window - 1, buffer, &status);
  if (status != 0) return 4;
  memcpy(word, buffer + (high_half(address) ? 4 : 0), 4);
  return 0;
}

int tzbsp_rollback_fuse_field_update(int32_t id, uint32_t version) {
  // Zero asks for nothing and succeeds before the lookup, even for an id without a field.
  if (version == 0) return 0;
  const bool enforced = tzbsp_secboot_is_enabled(1);
  tzbsp_rollback_fuse_field* f = tzbsp_rollback_field_find(id);
  if (f == nullptr) {
    field_event(0x500003b, __LINE__, 11);
    return 11;
  }
  const bool enabled = tzbsp_rollback_field_enabled(f);
  // Keeps the highest request: after 5, a request for 3 still aims at 5. If a blow fails, the next
  // call with a nonzero version tries again for that maximum.
  if (enforced && enabled && f->wanted < version) f->wanted = version;
  if (!enforced || !enabled) return 0;
  uint32_t count = 0;
  int rc = count_field(*f, &count);
  if (rc != 0) {
    field_event(0x5000040, __LINE__, static_cast<uint32_t>(rc));
    field_event(0x500003e, __LINE__, static_cast<uint32_t>(rc));
    return rc;
  }
  // Also protects blow_field's read-back: with 6 bits blown and 5 wanted, the comparison there
  // would fail.
  if (count >= f->wanted) return 0;
  rc = blow_field(*f);
  if (rc != 0) {
    field_event(0x5000041, __LINE__, static_cast<uint32_t>(rc));
    field_event(0x500003e, __LINE__, static_cast<uint32_t>(rc));
  }
  return rc;
}

int tzbsp_rollback_get_version(int32_t id, uint32_t* version) {
  if (version == nullptr) return -1;
  // Ids outside this range, such as 512, and ids held only in the per-id field table get -4: those
  // can be recorded but not read here.
  if (id < -2 || id > 24) return -4;
  if (shared_field_id(id)) {
    *version = tzbsp_rollback_fuse_enforced() ? shared_field_version() : 0;
    return 0;
  }
  if (id != TZBSP_ROLLBACK_ID_GLOBAL && id != TZBSP_ROLLBACK_ID_APP) return -4;
  *version = 0;
  // The version is zeroed beforehand because this call can return 0 without writing it, for
  // instance when the application entry is not in force. The floor is then 0.
  return tzbsp_rollback_table_get(id, version);
}

int tzbsp_rollback_record_version(int32_t id, uint32_t version) {
  // Field error codes are folded into -1 here; the exact code appears only in the logged events.
  if (fuse_table_id(id)) return tzbsp_rollback_fuse_field_update(id, version) != 0 ? -1 : 0;
  if (shared_field_id(id)) return record_shared(version);
  if (id != TZBSP_ROLLBACK_ID_GLOBAL && id != TZBSP_ROLLBACK_ID_APP) return -4;
  return tzbsp_rollback_table_record(id, version);
}

int tzbsp_rollback_check(uint32_t image_id, uint32_t version) {
  uint32_t floor = 0;
  const int rc = tzbsp_rollback_get_version(static_cast<int32_t>(image_id), &floor);
  // An id whose floor cannot be read is refused with that error, not treated as floor 0. With a
  // floor of 5, version 5 passes and 4 gives -1.
  if (rc != 0) return rc;
  return version < floor ? -1 : 0;
}

}  // extern "C"
