// Bus error handlers (bus_error.h).
#include "secure/access/bus_error.h"

#include <string.h>

#include "secure/access/smmu.h"
#include "secure/access/xpu_report.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/interrupt.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint32_t kAbtVersion = 0x10000000;
constexpr uint64_t kNoRouting = 0x7fffffff;
constexpr uint32_t kMaxUnits = 255;

void log3(const char* f) { tzbsp_log(TZBSP_LOG_ERROR, f); }
void log3(const char* f, const char* name, uint64_t v) { tzbsp_log(TZBSP_LOG_ERROR, f, name, v); }

uint8_t rd8(const uint8_t* p, uint32_t off) { return p[off]; }
uint32_t rd32(const uint8_t* p, uint32_t off) {
  uint32_t v;
  memcpy(&v, p + off, 4);
  return v;
}
uint64_t rd64(const uint8_t* p, uint32_t off) {
  uint64_t v;
  memcpy(&v, p + off, 8);
  return v;
}
const uint8_t* at(uint64_t pa, uint64_t len) {
  return pa == 0 ? nullptr : static_cast<const uint8_t*>(phys_ptr(pa, len));
}
const char* name_at(uint64_t pa) {
  return pa == 0 ? "" : static_cast<const char*>(phys_ptr(pa, 1));
}

// Reads a property record: blob 0, or for the device maker's records blob 1
// first. The length found is kept for the caller.
const void* read_prop(const char* device, const char* prop, const char* who, bool oem,
                      uint32_t* length) {
  tzbsp_devcfg_handle h;
  int rc = -1;
  if (oem) rc = tzbsp_devcfg_get_handle_from(device, &h, 1);
  if (rc != 0) rc = tzbsp_devcfg_get_handle(device, &h);
  if (rc != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "%s: Can't get DAL property handle.", who);
    return nullptr;
  }
  tzbsp_devcfg_prop p;
  if (tzbsp_devcfg_get_prop(&h, prop, 0, &p) != 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "%s: Can't get DAL property value", who);
    return nullptr;
  }
  if (p.length == 0 || p.value == 0) {
    tzbsp_log(TZBSP_LOG_ERROR, "%s: Invalid property data length", who);
    return nullptr;
  }
  if (length != nullptr) *length = p.length;
  return phys_ptr(p.value, p.length);
}

// ---- Platform records as blob 0 describes them.

struct AbtSlave {
  const char* name;
  uint32_t bit;
  uint64_t base;
  bool configure;
  bool remote;
};

struct AbtSummary {
  const char* name;
  uint64_t enable[2];
  uint64_t status[2];
  uint64_t global;
  uint32_t irq;
  uint32_t words;
  uint64_t routing;
  uint32_t mask;
};

struct NocInstance {
  const char* name;
  uint64_t base;
  uint32_t irq;
  uint32_t log_mask;
};

struct Extra {
  const char* name;
  uint64_t pa;
};

constexpr uint16_t kAbsent = 0xffff;

struct BimcSource {
  const char* name;
  uint32_t base;
  uint16_t status, clear, enable;
  uint16_t extra[5];  // group 2: STATUS0-2; group 3: ADDR, ADDR1, PACKET0-2
};

// ---- State set once by the start-up.

struct Oem {
  uint8_t enable;
  uint8_t second;  // interrupt enable (timeouts) or fatal
  uint8_t value;   // timeout value
};

AbtSlave g_abt[kMaxUnits];
Oem g_abt_oem[kMaxUnits];
uint32_t g_abt_count;
AbtSummary g_summary;
abt_report g_abt_report;

NocInstance g_noc[kMaxUnits];
Oem g_noc_oem[kMaxUnits];
uint32_t g_noc_count;
Extra g_noc_extra[kMaxUnits];
uint32_t g_noc_extra_count;
uint8_t g_noc_map[14];

struct noc_report {
  const char* name;
  uint32_t errlog[7];
};
noc_report g_noc_reports[kMaxUnits];
uint32_t g_noc_reported;

BimcSource g_bimc[3][kMaxUnits];
Oem g_bimc_oem[3][kMaxUnits];
uint32_t g_bimc_count[3];

// Register map entries.
enum : uint32_t {
  kCoreId,
  kRevision,
  kMainControl,
  kErrStatus,
  kErrLog0,
  kFaultEnable = 10,
  kErrorValid,
  kErrorClear,
  kErrLog6
};
constexpr uint8_t kNone = 0xff;
constexpr uint8_t kLayout1[14] = {0x00, 0x04, 0x08, 0x0c,  0x10,  0x14,  0x18,
                                  0x1c, 0x20, 0x24, kNone, kNone, kNone, kNone};
constexpr uint8_t kLayout2[14] = {0x00, 0x04, kNone, kNone, 0x14, 0x18, 0x1c,
                                  0x20, 0x24, 0x28,  0x08,  0x0c, 0x10, 0x2c};
constexpr uint32_t kLayout1Revisions[] = {0x0107f300, 0x010f9000};
constexpr uint32_t kLayout2Revisions[] = {
    0x00033500, 0x00049c00, 0x00091f00, 0x0009a600, 0x000c2400, 0x000e0c00, 0x0010d500, 0x0010fd00,
    0x0016e300, 0x00183c00, 0x00197b00, 0x001dbb00, 0x0113d100, 0x01150900, 0x011ef300, 0x01222b00};

bool has(uint32_t reg) { return g_noc_map[reg] != kNone; }
uint64_t noc_reg(const NocInstance& n, uint32_t reg) { return n.base + g_noc_map[reg]; }

// Reads the device maker's table of 16-byte records at offset `off` of O.
bool read_oem(const uint8_t* o, uint32_t length, uint32_t off, uint32_t count, Oem* out) {
  if (length < off + 8) return false;
  const uint8_t* t = at(rd64(o, off), uint64_t{count} * 16);
  if (t == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = {rd8(t, i * 16 + 8), rd8(t, i * 16 + 9), rd8(t, i * 16 + 10)};
  return true;
}

// Each loader takes its unit tables from the platform record; a record too
// short to hold them, or a table it does not place, leaves that start-up
// without units.
bool load_abt(const uint8_t* p, uint32_t length) {
  if (length < 24 || rd64(p, 8) == 0 || rd64(p, 16) == 0) return false;
  g_abt_count = rd8(p, 0);
  const uint8_t* t = at(rd64(p, 8), uint64_t{g_abt_count} * 40);
  const uint8_t* s = at(rd64(p, 16), 64);
  if (t == nullptr || s == nullptr) return false;
  for (uint32_t i = 0; i < g_abt_count; ++i) {
    const uint8_t* r = t + i * 40;
    g_abt[i] = {name_at(rd64(r, 0)), rd8(r, 8), rd64(r, 16), rd8(r, 32) != 0, rd8(r, 33) != 0};
  }
  g_summary.name = name_at(rd64(s, 0));
  g_summary.words = rd32(s, 40) > 1 ? 2 : 1;
  const uint8_t* en = at(rd64(s, 8), 8 * g_summary.words);
  const uint8_t* st = at(rd64(s, 16), 8 * g_summary.words);
  if (en == nullptr || st == nullptr) return false;
  for (uint32_t w = 0; w < g_summary.words; ++w) {
    g_summary.enable[w] = rd64(en, w * 8);
    g_summary.status[w] = rd64(st, w * 8);
  }
  g_summary.global = rd64(s, 24);
  g_summary.irq = rd32(s, 32);
  g_summary.routing = rd64(s, 48);
  g_summary.mask = rd32(s, 56);
  return true;
}

bool abt_slave_present(const AbtSlave& s) { return hwio_read32(s.base) == kAbtVersion; }

bool load_noc(const uint8_t* p, uint32_t length) {
  if (length < 49 || rd64(p, 8) == 0) return false;
  g_noc_count = rd8(p, 0);
  const uint8_t* t = at(rd64(p, 8), uint64_t{g_noc_count} * 32);
  if (t == nullptr) return false;
  for (uint32_t i = 0; i < g_noc_count; ++i) {
    const uint8_t* r = t + i * 32;
    g_noc[i] = {name_at(rd64(r, 0)), rd64(r, 8), static_cast<uint32_t>(rd64(r, 16)), rd32(r, 24)};
  }
  g_noc_extra_count = rd8(p, 32);
  const uint8_t* names = at(rd64(p, 16), uint64_t{g_noc_extra_count} * 8);
  const uint8_t* addrs = at(rd64(p, 24), uint64_t{g_noc_extra_count} * 8);
  if (names == nullptr || addrs == nullptr) g_noc_extra_count = 0;
  for (uint32_t i = 0; i < g_noc_extra_count; ++i)
    g_noc_extra[i] = {name_at(rd64(names, i * 8)), rd64(addrs, i * 8)};
  return true;
}

// P has been loaded, so it is long enough to hold the start-up list.
void noc_startup_writes(const uint8_t* p) {
  uint32_t n = rd8(p, 48);
  const uint8_t* list = at(rd64(p, 40), uint64_t{n} * 8);
  if (list == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) hwio_write32(rd64(list, i * 8), 1);
}

// The three groups from a blob record, or null tables when one is missing.
bool load_bimc(const uint8_t* p, uint32_t length, uint32_t* irq, uint32_t* min_version) {
  if (length < 60 || rd64(p, 16) == 0) return false;
  *irq = static_cast<uint32_t>(rd64(p, 0));
  *min_version = rd32(p, 56);
  static const uint32_t kSize[3] = {24, 24, 32};
  for (uint32_t g = 0; g < 3; ++g) {
    g_bimc_count[g] = rd8(p, 8 + g * 16);
    const uint8_t* t = at(rd64(p, 16 + g * 16), uint64_t{g_bimc_count[g]} * kSize[g]);
    if (t == nullptr) return false;
    for (uint32_t i = 0; i < g_bimc_count[g]; ++i) {
      const uint8_t* r = t + i * kSize[g];
      BimcSource& s = g_bimc[g][i];
      s.name = name_at(rd64(r, 0));
      s.base = rd32(r, 8);
      memcpy(&s.status, r + 12, 2);
      memcpy(&s.clear, r + 14, 2);
      memcpy(&s.enable, r + 16, 2);
      uint32_t extra = g == 0 ? 0 : g == 1 ? 3 : 5;
      for (uint32_t k = 0; k < 5; ++k) {
        s.extra[k] = kAbsent;
        if (k < extra) memcpy(&s.extra[k], r + 18 + k * 2, 2);
      }
    }
  }
  return true;
}

uint32_t g_len_abt, g_len_abt_oem, g_len_noc, g_len_noc_oem, g_len_bimc, g_len_bimc_oem;

}  // namespace

extern "C" {

const void* abt_get_propdata(void) {
  return read_prop("/dev/ABTimeout", "ABT_Propdata", "ABTimeout", false, &g_len_abt);
}
const void* abt_get_propdata_oem(void) {
  return read_prop("/dev/ABTimeoutOEM", "ABT_Propdata_oem", "ABTimeout", true, &g_len_abt_oem);
}
const void* noc_get_propdata(void) {
  return read_prop("/dev/NOCError", "NOCError_Propdata", "NOCError", false, &g_len_noc);
}
const void* noc_get_propdata_oem(void) {
  return read_prop("/dev/NOCErrorOEM", "NOCError_Propdata_oem", "NOCError", true, &g_len_noc_oem);
}
const void* bimc_get_propdata(void) {
  return read_prop("/dev/BIMCError", "BIMCError_Propdata", "BIMCError", false, &g_len_bimc);
}
const void* bimc_get_propdata_oem(void) {
  return read_prop("/dev/BIMCErrorOEM", "BIMCError_Propdata_oem", "BIMCError", true,
                   &g_len_bimc_oem);
}

void tzbsp_abt_init(void) {
  g_abt_count = 0;
  const auto* p = static_cast<const uint8_t*>(abt_get_propdata());
  if (p == nullptr) return;
  const auto* o = static_cast<const uint8_t*>(abt_get_propdata_oem());
  if (o == nullptr) return;
  if (!load_abt(p, g_len_abt) || !read_oem(o, g_len_abt_oem, 8, g_abt_count, g_abt_oem)) {
    g_abt_count = 0;
    return;
  }
  uint32_t words[2] = {0, 0};
  const bool routed = g_summary.routing != kNoRouting && g_summary.routing != 0;
  if ((hwio_read32(g_summary.global) & 1) == 0) {
    if (routed) hwio_clear32(g_summary.routing, g_summary.mask);
    g_abt_count = 0;
    return;
  }
  if (routed) hwio_set32(g_summary.routing, g_summary.mask);
  bus_error_init();
  for (uint32_t i = 0; i < g_abt_count; ++i) {
    const AbtSlave& s = g_abt[i];
    const Oem& e = g_abt_oem[i];
    if (s.bit < 64 && (!s.remote || !s.configure) && e.second != 0)
      words[s.bit / 32] |= 1u << (s.bit % 32);
    if (!s.configure || !abt_slave_present(s)) continue;
    hwio_write32(s.base + 0x24, 1);
    hwio_write32(s.base + 0x18, 1);
    hwio_write32(s.base + 0x04, i);
    hwio_write32(s.base + 0x10, 0);
    if (e.enable == 1 && e.value != 0) {
      hwio_write32(s.base + 0x0c, e.value);
      hwio_write32(s.base + 0x10, 1);
    }
    if (e.second != 0) hwio_write32(s.base + 0x1c, 1);
  }
  for (uint32_t w = 0; w < g_summary.words; ++w) hwio_write32(g_summary.enable[w], words[w]);
  if (tzbsp_register_isr(g_summary.irq, "ABT", tzbsp_abt_isr, nullptr, TZBSP_INTF_ALL_CPUS, true) !=
      0) {
    log3("ABT init error !");
    tzbsp_err_fatal(TZBSP_ERR_ABT);
  }
}

int bus_error_init(void) {
  tzbsp_power_domain_enable(0);
  noc_error_init();
  bimc_error_init();
  return 0;
}

int abt_report_error(const abt_report* r) {
  log3("ABT %s ID: 0x%08x", r->name, r->id);
  log3("ABT %s ADDR0: 0x%08x", r->name, r->addr0);
  log3("ABT %s ADDR1: 0x%08x", r->name, r->addr1);
  log3("ABT %s HREADY: 0x%08x", r->name, r->hready);
  log3("ABT %s Slaves: %d", r->name, r->slaves);
  return 0;
}

void* tzbsp_abt_isr(void* context) {
  uint32_t pending[2] = {0, 0};
  for (uint32_t w = 0; w < g_summary.words && w < 2; ++w)
    pending[w] = hwio_read32(g_summary.status[w]) & hwio_read32(g_summary.enable[w]);
  uint32_t reported = 0;
  for (uint32_t i = 0; i < g_abt_count; ++i) {
    const AbtSlave& s = g_abt[i];
    if (s.bit >= 64 || (pending[s.bit / 32] & (1u << (s.bit % 32))) == 0) continue;
    if (!abt_slave_present(s) || hwio_read32(s.base + 0x20) == 0) continue;
    g_abt_report = {s.name,
                    hwio_read32(s.base + 0x28),
                    hwio_read32(s.base + 0x2c),
                    hwio_read32(s.base + 0x30),
                    hwio_read32(s.base + 0x34),
                    hwio_read32(s.base + 0x08)};
    abt_report_error(&g_abt_report);
    ++reported;
    hwio_write32(s.base + 0x24, 1);
    hwio_write32(s.base + 0x18, 1);
  }
  if (reported != 0) tzbsp_err_fatal(TZBSP_ERR_ABT);
  return context;
}

void noc_error_init(void) {
  g_noc_count = 0;
  const auto* p = static_cast<const uint8_t*>(noc_get_propdata());
  const auto* o = static_cast<const uint8_t*>(noc_get_propdata_oem());
  if (p == nullptr || o == nullptr) return;
  if (!load_noc(p, g_len_noc) || g_noc_count == 0 ||
      !read_oem(o, g_len_noc_oem, 8, g_noc_count, g_noc_oem)) {
    g_noc_count = 0;
    return;
  }
  tzbsp_power_domain_enable(1);
  const uint32_t revision = hwio_read32(g_noc[0].base + 4) & ~0xffu;
  const uint8_t* map = nullptr;
  for (uint32_t r : kLayout1Revisions)
    if (r == revision) map = kLayout1;
  for (uint32_t r : kLayout2Revisions)
    if (r == revision) map = kLayout2;
  if (map == nullptr) {
    log3("Unrecognized NoC Revsion ID!");
    tzbsp_err_fatal(TZBSP_ERR_NOC);
  }
  memcpy(g_noc_map, map, sizeof(g_noc_map));
  for (uint32_t k = 0; k < g_noc_count; ++k) {
    const NocInstance& n = g_noc[k];
    const bool on = g_noc_oem[k].enable != 0;
    if (tzbsp_register_isr(n.irq, "NOCERR", noc_error_isr,
                           reinterpret_cast<void*>(uintptr_t{n.irq}), 0, on) != 0) {
      log3("NOC init error !");
      tzbsp_err_fatal(TZBSP_ERR_NOC);
    }
    if (!on) continue;
    if (has(kMainControl)) hwio_set32(noc_reg(n, kMainControl), 1u << 1);
    if (has(kFaultEnable)) hwio_set32(noc_reg(n, kFaultEnable), 1u << 0);
  }
  noc_startup_writes(p);
  tzbsp_power_domain_disable(1);
}

void noc_dump_extra_regs(void) {
  for (uint32_t i = 0; i < g_noc_extra_count; ++i) {
    uint32_t v = hwio_read32(g_noc_extra[i].pa);
    if (v != 0) log3("%s = 0x%08x", g_noc_extra[i].name, v);
  }
}

namespace {

// Layout 1 has no error valid register: an instance holds an error when its
// ERRSTATUS is non-zero.
bool noc_holds_error(const NocInstance& n) {
  if (has(kErrorValid)) return hwio_read32(noc_reg(n, kErrorValid)) != 0;
  return hwio_read32(noc_reg(n, kErrStatus)) != 0;
}

void noc_report_instance(const NocInstance& n) {
  if (!noc_holds_error(n)) return;
  noc_report* r = &g_noc_reports[g_noc_reported < kMaxUnits ? g_noc_reported++ : kMaxUnits - 1];
  *r = {n.name, {}};
  if (has(kErrStatus))
    log3("%s ERROR: ERRSTATUS = 0x%08x", n.name, hwio_read32(noc_reg(n, kErrStatus)));
  static const char* const kLines[7] = {"%s ERROR: ERRLOG0 = 0x%08x", "%s ERROR: ERRLOG1 = 0x%08x",
                                        "%s ERROR: ERRLOG2 = 0x%08x", "%s ERROR: ERRLOG3 = 0x%08x",
                                        "%s ERROR: ERRLOG4 = 0x%08x", "%s ERROR: ERRLOG5 = 0x%08x",
                                        "%s ERROR: ERRLOG6 = 0x%08x"};
  for (uint32_t k = 0; k < 7; ++k) {
    uint32_t reg = k < 6 ? kErrLog0 + k : kErrLog6;
    if (!has(reg) || (n.log_mask & (1u << k)) != 0) continue;
    r->errlog[k] = hwio_read32(noc_reg(n, reg));
    log3(kLines[k], n.name, r->errlog[k]);
  }
}

}  // namespace

void* noc_error_isr(void* context) {
  if (tzbsp_ac_log_lock() != 0) {
    log3("NoC Error ISR: Cannot acquire mutex lock");
    return context;
  }
  const uint32_t c = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context));
  uint32_t i = 0;
  while (i < g_noc_count && g_noc[i].irq != c) ++i;
  if (i == g_noc_count) {
    log3("Invalid Interrupt Vector!");
    if (tzbsp_ac_log_unlock() != 0) log3("NoC Error ISR: Cannot release mutex lock");
    return context;
  }
  g_noc_reported = 0;
  const bool fatal = g_noc_oem[i].second != 0;
  if (fatal) {
    tzbsp_power_domain_enable(1);
    // Layout 1 has no fault enable: its interrupt enable (main control bit
    // 1) is cleared instead.
    for (uint32_t k = 0; k < g_noc_count; ++k) {
      if (has(kFaultEnable))
        hwio_write32(noc_reg(g_noc[k], kFaultEnable), 0);
      else if (has(kMainControl))
        hwio_clear32(noc_reg(g_noc[k], kMainControl), 1u << 1);
    }
    for (uint32_t k = 0; k < g_noc_count; ++k) noc_report_instance(g_noc[k]);
  } else {
    noc_report_instance(g_noc[i]);
  }
  noc_dump_extra_regs();
  if (fatal) {
    if (tzbsp_xpu_report(nullptr) != 0) log3("NoC Error ISR: Error printing XPU violation logs");
    if (tzbsp_smmu_dump_all_faults() != 0) log3("NoC Error ISR: Error printing SMMU fault logs");
    if (tzbsp_ac_log_unlock() != 0) log3("NoC Error ISR: Cannot release mutex lock");
    tzbsp_err_fatal(TZBSP_ERR_NOC);
  }
  if (has(kErrStatus)) hwio_set32(noc_reg(g_noc[i], kErrStatus), 1u << 2);
  if (has(kErrorClear)) hwio_set32(noc_reg(g_noc[i], kErrorClear), 1u << 0);
  if (tzbsp_ac_log_unlock() != 0) log3("NoC Error ISR: Cannot release mutex lock");
  return context;
}

void bimc_error_init(void) {
  for (uint32_t& n : g_bimc_count) n = 0;
  const auto* p = static_cast<const uint8_t*>(bimc_get_propdata());
  if (p == nullptr) return;
  uint32_t irq = 0, min_version = 0;
  if (!load_bimc(p, g_len_bimc, &irq, &min_version)) {
    for (uint32_t& n : g_bimc_count) n = 0;
    return;
  }
  if (min_version > tzbsp_get_hw_version()) {
    for (uint32_t& n : g_bimc_count) n = 0;
    return;
  }
  const auto* o = static_cast<const uint8_t*>(bimc_get_propdata_oem());
  bool ok = o != nullptr && irq != 0;
  for (uint32_t g = 0; ok && g < 3; ++g)
    ok = read_oem(o, g_len_bimc_oem, 8 + g * 16, g_bimc_count[g], g_bimc_oem[g]);
  if (!ok) {
    for (uint32_t& n : g_bimc_count) n = 0;
    return;
  }
  tzbsp_power_domain_enable(1);
  if (tzbsp_register_isr(irq, "BIMC", bimc_error_isr, reinterpret_cast<void*>(uintptr_t{irq}), 0,
                         true) != 0) {
    log3("BIMC init error !");
    tzbsp_err_fatal(TZBSP_ERR_BIMC);
  }
  for (uint32_t g = 0; g < 3; ++g)
    for (uint32_t i = 0; i < g_bimc_count[g]; ++i)
      if (g_bimc_oem[g][i].enable != 0)
        hwio_write32(uint64_t{g_bimc[g][i].base} + g_bimc[g][i].enable, g == 0 ? 0xff : 1);
  tzbsp_power_domain_disable(1);
}

void* bimc_error_isr(void* context) {
  static const char* const kExtra[2][5] = {
      {"BIMC INTERRUPT: %s STATUS0 (addr lower): 0x%08x",
       "BIMC INTERRUPT: %s STATUS1 (addr upper): 0x%08x", "BIMC INTERRUPT: %s STATUS2: 0x%08x",
       nullptr, nullptr},
      {"BIMC INTERRUPT: %s ADDR: 0x%08x", "BIMC INTERRUPT: %s ADDR1: 0x%08x",
       "BIMC INTERRUPT: %s PACKET0: 0x%08x", "BIMC INTERRUPT: %s PACKET1: 0x%08x",
       "BIMC INTERRUPT: %s PACKET2: 0x%08x"}};
  bool fatal = false;
  for (uint32_t g = 0; g < 3; ++g) {
    for (uint32_t i = 0; i < g_bimc_count[g]; ++i) {
      const BimcSource& s = g_bimc[g][i];
      if (g_bimc_oem[g][i].enable == 0) continue;
      uint32_t status = hwio_read32(uint64_t{s.base} + s.status);
      if (status == 0) continue;
      log3("BIMC INTERRUPT: %s STATUS: 0x%08x", s.name, status);
      for (uint32_t k = 0; g > 0 && k < 5; ++k) {
        if (kExtra[g - 1][k] == nullptr || s.extra[k] == kAbsent) continue;
        uint32_t v = hwio_read32(uint64_t{s.base} + s.extra[k]);
        if (v != 0) log3(kExtra[g - 1][k], s.name, v);
      }
      if (g_bimc_oem[g][i].second != 0) fatal = true;
    }
  }
  static const uint32_t kClearOrder[3] = {1, 2, 0};
  for (uint32_t g : kClearOrder)
    for (uint32_t i = 0; i < g_bimc_count[g]; ++i)
      if (g_bimc_oem[g][i].enable != 0)
        hwio_write32(uint64_t{g_bimc[g][i].base} + g_bimc[g][i].clear, g == 0 ? 0xff : 1);
  if (fatal) tzbsp_err_fatal(TZBSP_ERR_BIMC);
  return context;
}

}  // extern "C"
