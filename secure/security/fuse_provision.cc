#include "secure/security/fuse_provision.h"

#include <string.h>

#include "secure/crypto/ce_kernel_api.h"
#include "secure/crypto/crypto_interim.h"
#include "secure/crypto/prng.h"
#include "secure/drivers/pmic.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/target_hooks.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"
#include "secure/security/fuse_rows.h"

namespace {

constexpr uint32_t kEvent = 0x6000037;
constexpr uint32_t kResetEvent = 0x6000036;
constexpr uint32_t kNoClassEvent = 0x6000034;
// Row 0x70158: low bit 24 closes provisioning, low bit 26 marks the random
// rows written; row 0x70150's high bit 26 is the second marker.
constexpr uint32_t kControlRow = 0x70158;
constexpr uint32_t kMarkerRow = 0x70150;
constexpr uint32_t kClosedBit = 1u << 24;
constexpr uint32_t kRandomDoneBit = 1u << 26;
constexpr uint64_t kPsHoldReg = 0x004ab000;
constexpr uint32_t kRandomBytes = 8 * TZBSP_FUSE_PROV_RANDOM_ROWS;

constexpr uint32_t kEntryClass = 0;
constexpr uint32_t kEntryRow = 4;
constexpr uint32_t kEntryLow = 8;
constexpr uint32_t kEntryHigh = 12;
constexpr uint32_t kEntrySkip = 16;

bool g_fuse_blown = false;

uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Logs an event with its values (the source line or the row first).
void report(int level, uint32_t event, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
  tzbsp_log(level, "(%x %x %x %x %x)", uint64_t{event}, uint64_t{a}, uint64_t{b}, uint64_t{c},
            uint64_t{d});
}

// Reads a raw row into words: false (logged) when the fuse layer fails.
bool read_row(uint32_t row, uint32_t words[2]) {
  uint32_t status = 0;
  tzbsp_fuse_read(row, 0, g_tzbsp_fuse_row_buffer, &status);
  memcpy(words, g_tzbsp_fuse_row_buffer, 8);
  tzbsp_memset_byte(g_tzbsp_fuse_row_buffer, 0, sizeof(g_tzbsp_fuse_row_buffer));
  if (status != 0) {
    report(TZBSP_LOG_ERROR, kEvent, row, status);
    return false;
  }
  return true;
}

// Blows the two words into the raw row through the shared row buffer.
bool write_row(uint32_t row, uint32_t low, uint32_t high) {
  const uint32_t words[2] = {low, high};
  memcpy(g_tzbsp_fuse_row_buffer, words, 8);
  uint32_t status = 0;
  tzbsp_fuse_write_row(row, g_tzbsp_fuse_row_buffer, 0, &status);
  tzbsp_memset_byte(g_tzbsp_fuse_row_buffer, 0, sizeof(g_tzbsp_fuse_row_buffer));
  if (status != 0) {
    report(TZBSP_LOG_ERROR, kEvent, row, low, high, status);
    return false;
  }
  g_fuse_blown = true;
  return true;
}

// The class-2 entries a random pass fills.
uint32_t random_entries(const uint8_t* entries, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * TZBSP_FUSE_PROV_ENTRY_SIZE;
    if (get32(e + kEntryClass) == 2 && get32(e + kEntrySkip) == 0) ++n;
  }
  return n;
}

struct section {
  uint8_t* entries;
  uint32_t count;
};

// Checks the section at offset: kind 1, 1..1024 entries whose byte size is
// stated, all inside the area. The entries are not covered by the digest, so
// the bounds come from the area alone. A main section may hold at most as
// many random rows as the random data covers; that is counted here, before
// any pass blows a row.
uint32_t check_section(uint8_t* area, uint32_t length, uint32_t offset, bool main, section* out) {
  if (offset > length || length - offset < TZBSP_FUSE_PROV_ENTRIES)
    return TZBSP_FUSE_PROV_BAD_LAYOUT;
  const uint8_t* s = area + offset;
  if (get32(s) != 1) return TZBSP_FUSE_PROV_BAD_KIND;
  const uint32_t size = get32(s + 4);
  const uint32_t count = get32(s + 8);
  if (count < 1 || count > TZBSP_FUSE_PROV_MAX_ENTRIES ||
      size != count * TZBSP_FUSE_PROV_ENTRY_SIZE) {
    return TZBSP_FUSE_PROV_BAD_LAYOUT;
  }
  if (length - offset - TZBSP_FUSE_PROV_ENTRIES < size) return TZBSP_FUSE_PROV_BAD_LAYOUT;
  out->entries = area + offset + TZBSP_FUSE_PROV_ENTRIES;
  out->count = count;
  if (main && random_entries(out->entries, count) > TZBSP_FUSE_PROV_RANDOM_ROWS) {
    report(TZBSP_LOG_ERROR, kEvent, 2, random_entries(out->entries, count));
    return TZBSP_FUSE_PROV_BAD_LAYOUT;
  }
  return TZBSP_FUSE_PROV_OK;
}

// Runs the passes in order over a section; the first failure ends the run.
template <size_t N>
uint32_t run_passes(const uint32_t (&passes)[N], const section& s) {
  for (uint32_t pass : passes) {
    uint32_t r = tzbsp_fuse_blow_pass(pass, s.entries, s.count);
    if (r != TZBSP_FUSE_PROV_OK) {
      report(TZBSP_LOG_ERROR, kEvent, pass, r);
      return r;
    }
  }
  return TZBSP_FUSE_PROV_OK;
}

// Checks the header and its digest: 0 when the image carries sections.
uint32_t check_header(const uint8_t* area, uint32_t length, uint32_t* sections) {
  if (get32(area) != TZBSP_FUSE_PROV_MAGIC0 || get32(area + 4) != TZBSP_FUSE_PROV_MAGIC1) {
    report(TZBSP_LOG_APP, kEvent, 0x1a6, TZBSP_FUSE_PROV_NO_IMAGE);
    return TZBSP_FUSE_PROV_NO_IMAGE;
  }
  if (get32(area + 8) != TZBSP_FUSE_PROV_VERSION) return TZBSP_FUSE_PROV_BAD_VERSION;
  const uint32_t header = get32(area + 0x0c);
  if (header > length - TZBSP_FUSE_PROV_MIN_LENGTH || header < TZBSP_FUSE_PROV_MIN_HEADER) {
    return TZBSP_FUSE_PROV_BAD_LAYOUT;
  }
  const uint32_t n = get32(area + 0x20);
  if (n > TZBSP_FUSE_PROV_MAX_SECTIONS) return TZBSP_FUSE_PROV_TOO_MANY_SECTIONS;
  // The whole digest must lie inside the area, not only its first byte.
  const uint32_t covered = 0x10 + header + 8 * n;
  if (covered > length || length - covered < 32) return TZBSP_FUSE_PROV_DIGEST_OUTSIDE;
  uint8_t digest[32];
  if (tzbsp_hash(3, area, covered, digest, sizeof(digest)) != 0) {
    return TZBSP_FUSE_PROV_HASH_FAILED;
  }
  if (memcmp(digest, area + covered, sizeof(digest)) != 0) return TZBSP_FUSE_PROV_BAD_DIGEST;
  if (header == TZBSP_FUSE_PROV_MIN_HEADER) return TZBSP_FUSE_PROV_NO_SECTIONS;
  *sections = n;
  return TZBSP_FUSE_PROV_OK;
}

// Waits for the device to reset. On the phone the halt hook returns and the
// spin runs until the reset; the host model and the board end the run there.
[[noreturn]] void await_reset() {
  tzbsp_target_halt(0);
  tzbsp_loop_forever();
}

}  // namespace

extern "C" {

bool tzbsp_fuse_class_in_pass(uint32_t pass, uint32_t fuse_class) {
  switch (pass) {
    case 0:
      return fuse_class == 1 || fuse_class == 5 || fuse_class == 6;
    case 1:
      return fuse_class == 0;
    case 2:
      return fuse_class == 2;
    case 3:
      return fuse_class == 3;
    case 4:
      return fuse_class == 4;
    case 5:
      return fuse_class == 7;
    default:
      return false;
  }
}

bool tzbsp_fuse_provision_blew(void) { return g_fuse_blown; }

uint32_t tzbsp_fuse_blow_pass(uint32_t pass, uint8_t* entries, uint32_t count) {
  if (pass > 5) {
    report(TZBSP_LOG_APP, kNoClassEvent, pass);
    return TZBSP_FUSE_PROV_OK;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = entries + i * TZBSP_FUSE_PROV_ENTRY_SIZE;
    const uint32_t low = get32(e + kEntryLow);
    const uint32_t high = get32(e + kEntryHigh);
    if (!tzbsp_fuse_class_in_pass(pass, get32(e + kEntryClass)) || get32(e + kEntrySkip) != 0 ||
        (low == 0 && high == 0)) {
      continue;
    }
    const uint32_t row = get32(e + kEntryRow);
    uint32_t w[2];
    if (!read_row(row, w)) return TZBSP_FUSE_PROV_READ_FAILED;
    if ((w[0] & low) == low && (w[1] & high) == high) continue;
    if (!write_row(row, low, high)) return TZBSP_FUSE_PROV_WRITE_FAILED;
    put32(e + kEntryLow, 0);
    put32(e + kEntryHigh, 0);
  }
  return TZBSP_FUSE_PROV_OK;
}

uint32_t tzbsp_fuse_blow_random(uint8_t* entries, uint32_t count) {
  uint32_t control[2], marker[2];
  if (!read_row(kControlRow, control) || !read_row(kMarkerRow, marker)) {
    return TZBSP_FUSE_PROV_READ_FAILED;
  }
  const bool first = (control[0] & kRandomDoneBit) != 0;
  const bool second = (marker[1] & kRandomDoneBit) != 0;
  if (first && second) return TZBSP_FUSE_PROV_RANDOM_DONE;
  if (first || second) return TZBSP_FUSE_PROV_RANDOM_MARKERS;
  // The random data covers five rows; the section check refuses more.
  if (random_entries(entries, count) > TZBSP_FUSE_PROV_RANDOM_ROWS)
    return TZBSP_FUSE_PROV_BAD_LAYOUT;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * TZBSP_FUSE_PROV_ENTRY_SIZE;
    if (get32(e + kEntryClass) != 2 || get32(e + kEntrySkip) != 0) continue;
    uint32_t w[2];
    if (!read_row(get32(e + kEntryRow), w)) return TZBSP_FUSE_PROV_READ_FAILED;
    if (w[0] != 0 || w[1] != 0) return TZBSP_FUSE_PROV_RANDOM_ROW_USED;
  }
  uint8_t random[kRandomBytes];
  if (tzbsp_prng_getdata(random, sizeof(random)) < sizeof(random)) {
    tzbsp_memset_byte(random, 0, sizeof(random));
    return TZBSP_FUSE_PROV_NO_RANDOM;
  }
  uint32_t result = TZBSP_FUSE_PROV_OK;
  uint32_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries + i * TZBSP_FUSE_PROV_ENTRY_SIZE;
    if (get32(e + kEntryClass) != 2 || get32(e + kEntrySkip) != 0) continue;
    const uint32_t low = get32(random + 8 * k);
    const uint32_t high = tzbsp_fuse_row_ecc(low, get32(random + 8 * k + 4) & 0x00ffffff);
    ++k;
    if (!write_row(get32(e + kEntryRow), low, high)) {
      result = TZBSP_FUSE_PROV_WRITE_FAILED;
      break;
    }
  }
  tzbsp_memset_byte(random, 0, sizeof(random));
  return result;
}

uint32_t tzbsp_fuse_provision(uint8_t* area, uint32_t length) {
  g_fuse_blown = false;
  uint32_t control[2];
  if (!read_row(kControlRow, control)) {
    report(TZBSP_LOG_ERROR, kEvent, 0x329);
    return TZBSP_FUSE_PROV_READ_FAILED;
  }
  if (control[0] & kClosedBit) return TZBSP_FUSE_PROV_CLOSED;
  if (area == nullptr || length < TZBSP_FUSE_PROV_MIN_LENGTH ||
      length > TZBSP_FUSE_PROV_AREA_SIZE) {
    report(TZBSP_LOG_ERROR, kEvent, 0x334);
    return TZBSP_FUSE_PROV_BAD_AREA;
  }
  uint32_t nonzero = 0;
  for (uint32_t i = 0; i < length; ++i) nonzero |= area[i];
  if (nonzero == 0) return TZBSP_FUSE_PROV_OK;

  uint32_t n = 0;
  uint32_t r = check_header(area, length, &n);
  if (r == TZBSP_FUSE_PROV_NO_IMAGE) return TZBSP_FUSE_PROV_OK;
  if (r != TZBSP_FUSE_PROV_OK) return r;

  // The first section of each type counts; both are checked before any
  // row is blown.
  section first = {}, main = {};
  bool have_first = false, have_main = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* t = area + TZBSP_FUSE_PROV_TABLE + 8 * i;
    const uint16_t type = get16(t + 4);
    if (type == TZBSP_FUSE_PROV_SECTION_FIRST && !have_first) {
      r = check_section(area, length, get32(t), false, &first);
      if (r != TZBSP_FUSE_PROV_OK) return r;
      have_first = true;
    } else if (type == TZBSP_FUSE_PROV_SECTION_MAIN && !have_main) {
      r = check_section(area, length, get32(t), true, &main);
      if (r != TZBSP_FUSE_PROV_OK) return r;
      have_main = true;
    }
  }

  if (have_first) {
    static const uint32_t kFirstPasses[] = {0, 3, 5, 4};
    r = run_passes(kFirstPasses, first);
    if (r != TZBSP_FUSE_PROV_OK) return r;
  }
  if (have_main) {
    static const uint32_t kBefore[] = {0};
    static const uint32_t kAfter[] = {3, 1, 5, 4};
    r = run_passes(kBefore, main);
    if (r != TZBSP_FUSE_PROV_OK) return r;
    r = tzbsp_fuse_blow_random(main.entries, main.count);
    if (r != TZBSP_FUSE_PROV_OK && r != TZBSP_FUSE_PROV_RANDOM_DONE &&
        r != TZBSP_FUSE_PROV_RANDOM_ROW_USED) {
      report(TZBSP_LOG_ERROR, kEvent, 2, r);
      return r;
    }
    r = run_passes(kAfter, main);
    if (r != TZBSP_FUSE_PROV_OK) return r;
  }
  return TZBSP_FUSE_PROV_OK;
}

void tzbsp_fuse_provision_init(void) {
  uint8_t* area =
      static_cast<uint8_t*>(phys_ptr(tzbsp_layout::kFuseProvisionArea, TZBSP_FUSE_PROV_AREA_SIZE));
  const uint32_t r = tzbsp_fuse_provision(area, TZBSP_FUSE_PROV_AREA_SIZE);
  if (area != nullptr) {
    tzbsp_memset_byte(area, 0, TZBSP_FUSE_PROV_AREA_SIZE);
    tzbsp_dcache_flush_region(area, TZBSP_FUSE_PROV_AREA_SIZE);
  }
  if (r == TZBSP_FUSE_PROV_OK || r == TZBSP_FUSE_PROV_CLOSED || r == TZBSP_FUSE_PROV_NO_SECTIONS) {
    if (!g_fuse_blown && !tzbsp_boot_mode_is_1()) return;
    // New fuses take effect after a reset through PS_HOLD.
    report(TZBSP_LOG_APP, kResetEvent, 0x3c2, r);
    (void)tzbsp_pmic_pshold_config(2);
    (void)hwio_read32(kPsHoldReg);
    hwio_write32(kPsHoldReg, 0);
    await_reset();
  }
  // A refused image: the boot chain finds the marker after the watchdog's
  // reset.
  report(TZBSP_LOG_APP, kEvent, 0x3ae, r);
  phys_write32(tzbsp_layout::kFuseProvisionMarker, TZBSP_FUSE_PROV_MARKER0);
  phys_write32(tzbsp_layout::kFuseProvisionMarker + 4, TZBSP_FUSE_PROV_MARKER1);
  tzbsp_wdog_set_times(1000, 500);
  await_reset();
}

}  // extern "C"
