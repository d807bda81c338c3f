#include "secure/kernel/sysdbg.h"

#include <string.h>

#include "secure/drivers/sysdbg_trace.h"
#include "secure/kernel/el1_entry.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/monitor_wrappers.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

uint32_t g_tzbsp_sysdbg_config[15] = {1, 1, 1, 1, 1, 1, 1, 10000, 0, 120, 120, 8, 8, 8, 10};
tzbsp_sysdbg_slots g_tzbsp_sysdbg_slots;
tzbsp_sysdbg_cluster g_tzbsp_sysdbg_clusters[TZBSP_SYSDBG_CLUSTERS];
uint64_t g_tzbsp_sysdbg_capture[TZBSP_SYSDBG_CAPTURE_ENTRIES];

namespace {

// Descriptor bits of a register-map slot.
constexpr uint32_t kDesc = 0x8000;
constexpr uint32_t kHigh = 0x4000;
constexpr uint32_t kLow = 0x2000;

// One chip variant's map: the capture entries behind the CPU context record.
// Slots the record does not use stay 0.
struct map_builder {
  uint32_t slots[TZBSP_SYSDBG_MAP_SLOTS];
  constexpr map_builder(uint32_t gprs, uint32_t simd, uint32_t el1) : slots() {
    slots[228] = gprs;
    slots[260] = simd;
    slots[113] = el1;
    slots[118] = el1 + 1;
    slots[117] = el1 + 2;
    slots[116] = el1 + 3;
    slots[112] = el1 + 4;
    slots[114] = el1 + 5;
    slots[328] = el1 + 6;
    slots[327] = el1 + 7;
    slots[326] = el1 + 8;
    slots[259] = kDesc | kLow | (el1 + 9);
    slots[168] = kDesc | (el1 + 10);
    slots[167] = kDesc | (el1 + 11);
    slots[166] = kDesc | (el1 + 12);
    slots[332] = kDesc | kHigh | (el1 + 13);
    slots[333] = kDesc | kLow | (el1 + 13);
    slots[334] = kDesc | (el1 + 14);
    slots[325] = kDesc | kLow | (el1 + 15);
    for (uint32_t i = 0; i < 8; ++i) slots[204 + i] = el1 + 16 + i;
    slots[214] = kDesc | kLow | 0x97;
    for (uint32_t i = 1; i < 4; ++i) {
      slots[61 + i] = el1 + 24 + i;
      slots[55 + i] = el1 + 28 + i;
    }
  }
};
constexpr map_builder kMap1(0xa0, 0xc0, 0x10);
constexpr map_builder kMap2(0x95, 0xb5, 0x10);
constexpr map_builder kMap3(0xc0, 0xe0, 0x30);

bool g_parsed;
bool g_topology_filled;
bool g_chip_cached;
uint32_t g_chip_version;
uint64_t g_exit_routine;
uint64_t g_exit_stack;

uint64_t area() { return tzbsp_sysdbg_area(); }

uint32_t chip_version() {
  if (!g_chip_cached) {
    g_chip_version = hwio_read32(tzbsp_layout::kChipVersionReg);
    g_chip_cached = true;
  }
  return g_chip_version;
}

bool overlaps(uint64_t a, uint64_t len, uint64_t base, uint64_t size) {
  return a < base + size && base < a + len;
}

// A normal-world table or header that may be read: the same rule as for
// the memory the collector writes.
template <typename T>
bool read_word(uint64_t pa, T* out) {
  if (!tzbsp_sysdbg_dest_ok(pa, sizeof(T))) return false;
  const void* p = phys_ptr(pa, sizeof(T));
  if (p == nullptr) return false;
  memcpy(out, p, sizeof(T));
  return true;
}

uint64_t* slot_for(uint32_t id) {
  tzbsp_sysdbg_slots& s = g_tzbsp_sysdbg_slots;
  uint32_t g = id & 0xfffffff0u, n = id & 0xf;
  switch (g) {
    case 0x000:
    case 0x010:
      return &s.cpu[n];
    case 0x060:
      return &s.l1i[n];
    case 0x080:
      return &s.l1d[n];
    case 0x0a0:
      return &s.etm[n];
    case 0x0c0:
      return &s.l2[n];
    case 0x0f0:
      return &s.tmc_buffer;
    case 0x100:
      return n < 2 ? &s.tmc[n] : nullptr;
    case 0x120:
      return nullptr;
  }
  switch (id & 0xff) {
    case 0xe4:
      return &s.e4;
    case 0xe6:
      return &s.e6;
    case 0xe7:
      return &s.e7;
    case 0xea:
      return &s.ea;
  }
  return nullptr;
}

// Walks one table: calls visit(id, type, address) for each entry it can
// read, at most TZBSP_SYSDBG_MAX_ENTRIES of them.
template <typename F>
void walk(uint64_t table, F visit) {
  uint32_t count = 0;
  if (!read_word(table + 4, &count)) return;
  if (count > TZBSP_SYSDBG_MAX_ENTRIES) count = TZBSP_SYSDBG_MAX_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t e = table + 8 + uint64_t{i} * TZBSP_SYSDBG_ENTRY_SIZE;
    uint32_t id = 0, type = 0;
    uint64_t address = 0;
    if (!read_word(e, &id) || !read_word(e + 36, &type) || !read_word(e + 40, &address)) return;
    visit(id, type, address);
  }
}

// The header at hdr, when it and [its data address, + size) may be written:
// answers 1 with *data set, 0 for a data address of 0, -1 to skip (missing
// slot, refused destination, or a header already filled).
int dump_target(uint64_t hdr, uint32_t size, uint32_t want_magic_zero, uint64_t* data) {
  if (hdr == 0 || !tzbsp_sysdbg_dest_ok(hdr, TZBSP_SYSDBG_HEADER_SIZE)) return -1;
  uint32_t magic = phys_read32(hdr + 4);
  if (want_magic_zero ? magic != 0 : magic == TZBSP_SYSDBG_MAGIC) return -1;
  *data = phys_read64(hdr + 0x28);
  if (*data == 0) return 0;
  if (!tzbsp_sysdbg_dest_ok(*data, size)) return -1;
  return 1;
}

void write_header(uint64_t hdr, uint32_t version, const char* name, uint32_t name_len) {
  auto* h = static_cast<uint8_t*>(phys_ptr(hdr, TZBSP_SYSDBG_HEADER_SIZE));
  if (h == nullptr) return;
  const uint32_t magic = TZBSP_SYSDBG_MAGIC;
  memcpy(h, &version, 4);
  memcpy(h + 4, &magic, 4);
  memcpy(h + 8, name, name_len);
}

uint64_t capture(uint32_t index) { return g_tzbsp_sysdbg_capture[index & 0xfff]; }

uint64_t decode(uint32_t d, uint32_t extra = 0) {
  uint64_t e = capture((d & 0xfff) + extra);
  if (d & kHigh) return e >> 32;
  if (d & kLow) return e & 0xffffffffu;
  return e;
}

bool memory_dump(uint64_t hdr, uint64_t source, uint32_t size) {
  uint64_t data = 0;
  if (dump_target(hdr, size, 0, &data) != 1) return true;
  const void* src = phys_ptr(source, size);
  void* dst = phys_ptr(data, size);
  if (src == nullptr || dst == nullptr) return true;
  memcpy(dst, src, size);
  write_header(hdr, TZBSP_SYSDBG_VERSION, "sysdbg", 7);
  return true;
}

uint32_t delay_ticks(uint32_t ms) {
  return static_cast<uint32_t>(uint64_t{ms} * 4096 / 125) & 0xffff;
}

}  // namespace

const uint32_t* tzbsp_sysdbg_regmap(uint32_t map) {
  return map == 0 ? kMap1.slots : map == 1 ? kMap2.slots : kMap3.slots;
}

void tzbsp_sysdbg_reset_state(void) {
  g_parsed = false;
  g_topology_filled = false;
  for (tzbsp_sysdbg_cluster& c : g_tzbsp_sysdbg_clusters) c = {};
  g_chip_cached = false;
  g_tzbsp_sysdbg_slots = tzbsp_sysdbg_slots{};
  g_exit_routine = g_exit_stack = 0;
}

bool tzbsp_sysdbg_dest_ok(uint64_t address, uint64_t size) {
  if (address == 0 || size == 0 || address + size < address) return false;
  bool inside = false;
  for (const tzbsp_layout::range& r : tzbsp_layout::kNormalRanges) {
    if (address >= r.base && address + size <= r.base + r.size) inside = true;
  }
  if (!inside) return false;
  for (const tzbsp_layout::range& r : tzbsp_layout::kSecureRanges) {
    if (overlaps(address, size, r.base, r.size)) return false;
  }
  return phys_ptr(address, size) != nullptr;
}

uint32_t tzbsp_sysdbg_map_index(void) {
  uint32_t v = chip_version();
  uint32_t byte2 = (v >> 16) & 0xff;
  if (byte2 == 4) return 0;
  if (byte2 != 0 || (v & 0xffff) > 0x2ff) return 2;
  return 1;
}

bool tzbsp_sysdbg_parse(void) {
  if (g_parsed) return true;
  uint64_t root = phys_read64(area() + TZBSP_SYSDBG_TABLE_OFF);
  if (root == TZBSP_SYSDBG_NO_TABLE) return g_parsed;
  walk(root, [](uint32_t id, uint32_t type, uint64_t sub) {
    if (type != 1 || id != 0) return;
    walk(sub, [](uint32_t id2, uint32_t type2, uint64_t address) {
      if (type2 != 0 || address == 0) return;
      uint64_t* slot = slot_for(id2);
      if (slot != nullptr && *slot == 0) *slot = address;
    });
  });
  g_parsed = true;
  return true;
}

void* tzbsp_sysdbg_find(uint32_t group, uint32_t index) {
  if (!tzbsp_sysdbg_parse()) return nullptr;
  const tzbsp_sysdbg_slots& s = g_tzbsp_sysdbg_slots;
  uint64_t found = 0;
  switch (group) {
    case 0x00:
    case 0x10:
      found = index < 16 ? s.cpu[index] : 0;
      break;
    case 0x60:
      found = index < 16 ? s.l1i[index] : 0;
      break;
    case 0x80:
      found = index < 16 ? s.l1d[index] : 0;
      break;
    case 0xa0:
      found = index < 16 ? s.etm[index] : 0;
      break;
    case 0xc0:
      found = index < 16 ? s.l2[index] : 0;
      break;
    case 0xe4:
      found = s.e4;
      break;
    case 0xe6:
      found = s.e6;
      break;
    case 0xe7:
      found = s.e7;
      break;
    case 0xea:
      found = s.ea;
      break;
    case 0xf0:
      found = s.tmc_buffer;
      break;
    case 0x100:
      found = index < 2 ? s.tmc[index] : 0;
      break;
  }
  return reinterpret_cast<void*>(found);
}

bool tzbsp_sysdbg_cpu_context(void) {
  uint32_t c = tzbsp_cur_cpu_num() & 0xf;
  uint64_t hdr = g_tzbsp_sysdbg_slots.cpu[c];
  uint64_t data = 0;
  int t = dump_target(hdr, TZBSP_SYSDBG_CPU_RECORD_SIZE, 0, &data);
  if (t < 0) return true;
  if (t == 0) return false;
  auto* rec = static_cast<uint8_t*>(phys_ptr(data, TZBSP_SYSDBG_CPU_RECORD_SIZE));
  const uint32_t* map = tzbsp_sysdbg_regmap(tzbsp_sysdbg_map_index());
  auto put64 = [rec](uint32_t off, uint64_t v) { memcpy(rec + off, &v, 8); };
  auto put32 = [rec](uint32_t off, uint32_t v) { memcpy(rec + off, &v, 4); };
  auto plain = [map](uint32_t slot, uint32_t extra = 0) { return capture(map[slot] + extra); };
  for (uint32_t j = 0; j < 31; ++j) put64(0x10 + 8 * j, plain(228, j));
  put64(0x108, plain(113));
  put64(0x118, decode(map[259]));
  put64(0x120, plain(118));
  put64(0x128, decode(map[168]));
  put64(0x130, plain(328));
  put64(0x138, plain(117));
  put64(0x140, decode(map[167]));
  put64(0x148, plain(327));
  put64(0x150, plain(116));
  put64(0x158, decode(map[166]));
  put64(0x160, plain(326));
  put64(0x168, (plain(112) >> 13) & 1);
  put64(0x170, plain(114));
  put64(0x178, decode(map[332]));
  put64(0x180, decode(map[333]));
  put64(0x188, decode(map[334]));
  put32(0x344, static_cast<uint32_t>(decode(map[325])));
  put32(0x348, static_cast<uint32_t>(plain(148)));
  for (uint32_t j = 0; j < 64; ++j) put64(0x350 + 8 * j, plain(260, j));
  for (uint32_t i = 0; i < 8; ++i) {
    put64(0x558 + 16 * i, plain(204 + i));
    put64(0x560 + 16 * i, decode(map[214], i));
  }
  for (uint32_t i = 0; i < 4; ++i) {
    put64(0x658 + 16 * i, plain(61 + i));
    put64(0x660 + 16 * i, plain(55 + i));
  }
  write_header(hdr, TZBSP_SYSDBG_VERSION, "sysdbg", 7);
  return true;
}

bool tzbsp_sysdbg_imem_dumps(void) {
  memory_dump(g_tzbsp_sysdbg_slots.e7, 0x004b4000, TZBSP_SYSDBG_IMEM_E7_SIZE);
  memory_dump(g_tzbsp_sysdbg_slots.e6, 0x004b3000, TZBSP_SYSDBG_IMEM_E6_SIZE);
  return true;
}

bool tzbsp_sysdbg_ram_dump(void) {
  return memory_dump(g_tzbsp_sysdbg_slots.ea, 0x00200000, TZBSP_SYSDBG_RAM_SIZE);
}

namespace {

constexpr uint64_t kTmc0 = 0x03027000;
constexpr uint64_t kTmc1 = 0x03028000;
constexpr uint64_t kSavedCtl0 = 0x03001070;  // also the first block's counter
constexpr uint64_t kSavedCount1 = 0x03001074;
constexpr uint64_t kSavedCtl1 = 0x03001078;
constexpr uint64_t kEtmBase = 0x00850000;
constexpr uint32_t kLockAccess = 0xfb0;
constexpr uint32_t kUnlock = 0xc5acce55;
constexpr uint32_t kLock = 0xf00dd00d;

bool saved_trace(void) { return (hwio_read32(TZBSP_SYSDBG_CTL) & 1) != 0; }

void write_trace_header(uint64_t hdr) { write_header(hdr, TZBSP_SYSDBG_TRACE_VERSION, "sdi", 4); }

bool trace_buffer_dump(void) {
  uint64_t hdr = g_tzbsp_sysdbg_slots.tmc_buffer;
  uint64_t data = 0;
  int t = dump_target(hdr, 4, 1, &data);
  if (t <= 0) return t == 0 ? false : true;
  if (!tzbsp_sysdbg_tmc_active(kTmc0)) return true;
  uint64_t words = hwio_read32(kTmc0 + 0x004) & 0x7fffffffu;
  if (!tzbsp_sysdbg_dest_ok(data, words * 4)) return true;
  hwio_write32(kTmc0 + kLockAccess, kUnlock);
  for (int i = 0; i < 50 && (hwio_read32(kTmc0 + 0x304) & (1u << 6)) != 0; ++i) {
  }
  for (int i = 0; i < 50 && (hwio_read32(kTmc0 + 0x00c) & (1u << 2)) == 0; ++i) {
  }
  for (uint64_t i = 0; i < words; ++i) {
    uint32_t w = hwio_read32(kTmc0 + 0x010);
    if (w == 0xffffffffu) break;
    phys_write32(data + 4 * i, w);
  }
  hwio_write32(kTmc0 + kLockAccess, kLock);
  write_trace_header(hdr);
  return true;
}

bool etm_dump(void) {
  uint32_t c = tzbsp_cur_cpu_num() & 0xf;
  uint64_t hdr = g_tzbsp_sysdbg_slots.etm[c];
  uint64_t data = 0;
  int t = dump_target(hdr, 1024 * 8, 1, &data);
  if (t <= 0) return t == 0 ? false : true;
  uint64_t block = kEtmBase + uint64_t{c} * 4096;
  hwio_write32(block + 0x300, 0);
  hwio_write32(block + kLockAccess, kUnlock);
  for (uint32_t i = 0; i < 1024; ++i) phys_write64(data + 8 * i, hwio_read32(block + 4 * i));
  write_trace_header(hdr);
  return true;
}

bool tmc_dump(uint64_t block, uint64_t hdr) {
  bool saved = saved_trace();
  uint64_t data = 0;
  int t = dump_target(hdr, 1024 * 4, saved ? 0 : 1, &data);
  if (saved && t < 0 && hdr != 0 && tzbsp_sysdbg_dest_ok(hdr, TZBSP_SYSDBG_HEADER_SIZE) &&
      phys_read32(hdr + 4) == TZBSP_SYSDBG_MAGIC) {
    // With saved trace a filled header is written again.
    data = phys_read64(hdr + 0x28);
    t = data == 0 ? 0 : (tzbsp_sysdbg_dest_ok(data, 1024 * 4) ? 1 : -1);
  }
  if (t <= 0) return t == 0 ? false : true;
  hwio_write32(block + kLockAccess, kUnlock);
  if (!saved) {
    for (uint32_t i = 0; i < 1024; ++i) {
      if (i == 4 || i == 9) continue;
      phys_write32(data + 4 * i, hwio_read32(block + 4 * i));
    }
  } else {
    bool first = block == kTmc0;
    uint32_t ctl = hwio_read32(first ? kSavedCtl0 : kSavedCtl1);
    phys_write32(data + 4 * 3, (ctl >> 16) & 0x17);
    phys_write32(data + 4 * 6,
                 first ? hwio_read32(kSavedCtl0) & 0xffff : hwio_read32(kSavedCount1));
    if (!first) phys_write32(data + 4 * 15, hwio_read32(kSavedCtl1) & 0xff);
  }
  write_trace_header(hdr);
  return true;
}

}  // namespace

bool tzbsp_sysdbg_tmc_active(uint64_t base) {
  bool idle;
  if (base == kTmc0) {
    idle = (hwio_read32(kSavedCtl0) & 0xffff) == 0;
  } else if (base == kTmc1) {
    idle = (hwio_read32(kSavedCtl1) & 0xff) == 0 && hwio_read32(kSavedCount1) == 0;
  } else {
    return false;
  }
  if ((hwio_read32(base + 0x020) & 1) != 0 && (hwio_read32(base + 0x028) & 3) == 0) return true;
  if (idle) return false;
  return saved_trace();
}

bool tzbsp_sysdbg_trace_dumps(void) {
  bool ok = trace_buffer_dump();
  ok = etm_dump() && ok;
  ok = tmc_dump(kTmc0, g_tzbsp_sysdbg_slots.tmc[1]) && ok;
  ok = tmc_dump(kTmc1, g_tzbsp_sysdbg_slots.tmc[0]) && ok;
  return ok;
}

bool tzbsp_sysdbg_debug_regs(void) {
  static const uint32_t kForced[] = {
      0x0034400c, 0x00344018, 0x00344010, 0x00344014, 0x00344008, 0x00305004, 0x00305008,
      0x00346000, 0x0034600c, 0x00343004, 0x00343008, 0x0033b008, 0x0030c004, 0x0030c008,
      0x0030c00c, 0x0030c014, 0x0030c024, 0x0030c01c, 0x0030c020, 0x0030c028, 0x0030c02c,
      0x0030c030, 0x0030c018, 0x0030c010, 0x0030600c, 0x00304018, 0x00304008, 0x00344014,
      0x0033f00c, 0x00384004, 0x0033f004};
  hwio_write32(0x004a1000, (hwio_read32(0x004a1000) & 0x102) | 1);
  tzbsp_sysdbg_write_timer_reg();
  for (uint32_t r : kForced) hwio_set32(r, 1);
  hwio_set32(0x00352004, 1u << 6);
  return true;
}

bool tzbsp_sysdbg_reset_status(void) {
  uint32_t record[4] = {};
  tzbsp_pmic_raw_pon_reasons(record);
  record[0] = hwio_read32(TZBSP_SYSDBG_STATUS) & 0x3f;
  void* out = phys_ptr(area() + TZBSP_SYSDBG_RESET_STATUS_OFF, sizeof(record));
  if (out != nullptr) memcpy(out, record, sizeof(record));
  return true;
}

void tzbsp_sysdbg_write_timer_reg(void) { hwio_write32(0x09840048, 63); }

void tzbsp_sysdbg_hw_config(void) {
  const uint32_t* c = g_tzbsp_sysdbg_config;
  if (c[0] == 0) return;
  phys_write32(area() + TZBSP_SYSDBG_TABLE_OFF, TZBSP_SYSDBG_NO_TABLE);
  uint32_t ctl = 4;
  if (c[1]) ctl |= 1u << 4;
  if (c[2]) ctl |= 1u << 5;
  if (c[3]) ctl |= 1u << 6;
  if (c[4]) ctl |= 1u << 1;
  if (c[5]) ctl |= 1u << 0;
  hwio_write32(TZBSP_SYSDBG_CTL, ctl);
  hwio_write32(TZBSP_SYSDBG_STATUS, 0xf);
  uint32_t timer = hwio_read32(TZBSP_SYSDBG_TIMER_CTL) & ~(1u << 2);
  hwio_write32(TZBSP_SYSDBG_TIMER_CTL, timer | (c[6] ? 1u << 2 : 0));
  if (c[6]) {
    (void)hwio_read32(TZBSP_SYSDBG_TIMEOUT);
    hwio_write32(TZBSP_SYSDBG_TIMEOUT, c[7] * 19200);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    uint64_t r = TZBSP_SYSDBG_DELAY0 + 4 * i;
    hwio_write32(r, (hwio_read32(r) & 0xffff0000u) | delay_ticks(c[11 + i]));
  }
  hwio_write32(TZBSP_SYSDBG_CLOCK_A, hwio_read32(TZBSP_SYSDBG_CLOCK_A) & 0x002fffffu);
  hwio_write32(TZBSP_SYSDBG_CLOCK_B, (hwio_read32(TZBSP_SYSDBG_CLOCK_B) & 0x03fffdffu) | 0x200);
}

bool tzbsp_sysdbg_topology(void) {
  if (g_topology_filled) return true;
  uint32_t v = chip_version();
  if ((v >> 24) != 0x30) {
    tzbsp_sysdbg_error(3, reinterpret_cast<uint64_t>(&tzbsp_sysdbg_topology), v >> 24);
  }
  // Cluster 0's CPUs in bits 3-0, cluster 1's in bits 7-4, the number of
  // clusters in bits 15-12.
  uint32_t topo = hwio_read32(TZBSP_SYSDBG_TOPOLOGY);
  uint32_t clusters = (topo >> 12) & 0xf;
  for (uint32_t k = 0; k < 2; ++k) {
    g_tzbsp_sysdbg_clusters[k] = {(topo >> (4 * k)) & 0xf, k < clusters ? 1u : 0u};
  }
  g_tzbsp_sysdbg_clusters[2] = {0, TZBSP_SYSDBG_CLUSTERS_END};
  g_topology_filled = true;
  return true;
}

uint32_t tzbsp_sysdbg_cpu_in_cluster(const tzbsp_sysdbg_cluster* group, uint32_t n) {
  if (group == nullptr) group = g_tzbsp_sysdbg_clusters;
  for (uint32_t i = 0; i < TZBSP_SYSDBG_CLUSTERS; ++i) {
    if (group[i].present == TZBSP_SYSDBG_CLUSTERS_END || n < group[i].count) break;
    n -= group[i].count;
  }
  return n;
}

void tzbsp_sysdbg_init(void) {
  if (!tzbsp_crash_dump_allowed()) return;
  tzbsp_sysdbg_trace_init();
  static const struct {
    uint16_t offset, size;
  } kClear[] = {{TZBSP_SYSDBG_CLEARED_OFF, 16},
                {TZBSP_SYSDBG_RESET_STATUS_OFF, 32},
                {TZBSP_SYSDBG_TABLE_OFF, 8}};
  for (const auto& r : kClear) {
    void* p = phys_ptr(area() + r.offset, r.size);
    if (p != nullptr) memset(p, 0, r.size);
  }
  phys_write64(area() + TZBSP_SYSDBG_TABLE_OFF, TZBSP_SYSDBG_NO_TABLE);
  tzbsp_sysdbg_hw_config();
  bool ok = tzbsp_sysdbg_topology();
  tzbsp_mon_set_warm_values(reinterpret_cast<uint64_t>(&tzbsp_sysdbg_el3),
                            reinterpret_cast<uint64_t>(g_tzbsp_sysdbg_capture));
  if (!ok) tzbsp_sysdbg_error(3, reinterpret_cast<uint64_t>(&tzbsp_sysdbg_init), 0);
}

void tzbsp_sysdbg_save_exit(const uint64_t* routine_and_stack) {
  if (routine_and_stack == nullptr) return;
  g_exit_routine = routine_and_stack[0];
  g_exit_stack = routine_and_stack[1];
}

void tzbsp_sysdbg_error(uint32_t tag, uint64_t a, uint64_t b) {
  tzbsp_sysdbg_trace(3, tag, a, b);
  tzbsp_sysdbg_mark_dead();
  if ((hwio_read32(TZBSP_SYSDBG_STOP_MODE) & 7) == 1) tzbsp_err_fatal(11);
  tzbsp_sysdbg_reset();
}

void tzbsp_sysdbg_reset(void) {
  tzbsp_sysdbg_mark_dead();
  uint32_t v = chip_version();
  if (((v >> 16) & 0xfff) == 0 && ((v >> 8) & 0xff) < 3) {
    hwio_set32(tzbsp_layout::kOldScratchReg, 1u << 20);
  } else {
    hwio_set32(tzbsp_layout::kBootScratchReg, 1u << 4);
  }
  // The boot chain's routine runs on its own stack on the chip (the EL3
  // entry switched to the collector's stack and keeps the boot chain's).
  if (g_exit_routine != 0) reinterpret_cast<void (*)(void)>(g_exit_routine)();
  hwio_write32(TZBSP_SYSDBG_TIMER_CTL, (hwio_read32(TZBSP_SYSDBG_TIMER_CTL) & 5) | 2);
  tzbsp_loop_forever();
}

// The collector's steps: CPU flags (bit n: run on CPU n) and routine.
namespace {
struct step {
  uint8_t cpus;
  bool (*routine)(void);
};
const step kSteps[] = {
    {0x1, tzbsp_sysdbg_debug_regs},
    {0x1, tzbsp_sysdbg_reset_status},
    {0xf, tzbsp_sysdbg_cache_flush},
    {0x1, tzbsp_sysdbg_parse},
    {0xf, tzbsp_sysdbg_cpu_context},
    {0x1, tzbsp_sysdbg_trace_dumps},
    {0x1, tzbsp_sysdbg_imem_dumps},
    {0x1, tzbsp_sysdbg_ram_dump},
    {0xf, tzbsp_sysdbg_wake_next},
    {0, nullptr},
};
// Written and read with exclusive accesses only: the CPUs take turns.
uint64_t g_owner;
}  // namespace

namespace {

void power_write(uint64_t reg, uint32_t value) {
  hwio_write32(reg, value);
  tzbsp_sysdbg_trace(11, reg, value, 0);
}

void l2_power_up(uint32_t k) {
  static const uint64_t kBridges[] = {0x06480040, 0x06400040};
  for (uint64_t r : kBridges) {
    hwio_write32(r, (hwio_read32(r) | 8u) & ~4u);
    hwio_write32(r, hwio_read32(r) & ~3u);
  }
  uint64_t ctl = 0x099a1000 + uint64_t{k} * 0x30000;
  uint64_t status = 0x099a1050 + uint64_t{k} * 0x30000;
  power_write(ctl, 0x45);
  tzbsp_busywait_us(2);
  for (uint32_t d = 3500; d != 0 && (hwio_read32(status) & 0x10) != 0; d /= 2) {
    power_write(ctl, 0x41);
    tzbsp_busywait_us(d);
    power_write(ctl, 0x45);
  }
  power_write(ctl, 4);
  tzbsp_busywait_us(1);
  power_write(ctl, 0);
}

}  // namespace

bool tzbsp_sysdbg_wake_next(void) {
  uint64_t mpidr = sysreg_read(SYSREG_MPIDR_EL1);
  uint32_t k = (mpidr >> 8) & 0xff;
  uint32_t a = mpidr & 0xff;
  uint32_t topo = hwio_read32(TZBSP_SYSDBG_TOPOLOGY) & ~0xf00u;
  uint32_t clusters = (topo >> 12) & 0xf;
  for (uint32_t cl = k; cl < clusters && cl < 8; ++cl) {
    uint32_t n = (topo >> (4 * cl)) & 0xf;
    uint64_t status = 0x099a2068 + uint64_t{cl} * 0x30000;
    if (cl != k && (hwio_read32(status) & 0x300000) == 0) l2_power_up(cl);
    if (cl == k && a + 1 >= n) continue;
    for (uint32_t cpu = 0; cpu < n; ++cpu) {
      if (cl == k && cpu == a) continue;
      uint32_t mask = cpu == 0 ? 0x30 : 0x3000;
      if ((hwio_read32(status) & mask) == mask) continue;
      uint64_t ctl = 0x09981000 + uint64_t{cl} * 0x30000 + uint64_t{cpu} * 0x10000;
      power_write(ctl, 0x145);
      power_write(ctl, 0x104);
      power_write(ctl, 0x100);
      tzbsp_atomic_store64(&g_owner, a | 0xff00);
      return true;
    }
  }
  return false;
}

namespace {

// The code address the caller returns to: the collector's own pc.
[[gnu::noinline]] uint64_t caller_pc() {
  return reinterpret_cast<uint64_t>(__builtin_return_address(0));
}

}  // namespace

void tzbsp_sysdbg_main(void) {
  uint32_t c = tzbsp_cur_cpu_num();
  const uint64_t sp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  tzbsp_atomic_store64(&g_owner, c);
  tzbsp_sysdbg_trace(4, caller_pc(), sp, c);
  for (uint32_t i = 0; i < 16 && kSteps[i].routine != nullptr; ++i) {
    if ((kSteps[i].cpus & (1u << (c & 3))) == 0) continue;
    uint64_t r = reinterpret_cast<uint64_t>(kSteps[i].routine);
    tzbsp_sysdbg_trace(6, r, c, 0);
    bool ok = kSteps[i].routine();
    tzbsp_sysdbg_trace(7, r, c, 0);
    if (!ok) break;
  }
  tzbsp_sysdbg_trace(5, caller_pc(), sp, c);
  if (tzbsp_atomic_load64(&g_owner) == c) {
    tzbsp_sysdbg_trace(10, caller_pc(), sp, c);
    tzbsp_sysdbg_reset();
  }
  tzbsp_sysdbg_trace(8, caller_pc(), sp, c);
  tzbsp_loop_forever();
}

bool tzbsp_sysdbg_cache_flush(void) {
  for (uint32_t level = 0; level < 3; ++level) tzbsp_dcache_clean_inval_level(level);
  return true;
}

void tzbsp_dcache_clean_inval_level(uint32_t level) { tzbsp_dcache_flush_sw_level(level); }

namespace {

void take_lock(uint32_t* lock, uint32_t bit) {
  for (;;) {
    uint32_t expected = 0;
    if (__atomic_load_n(lock, __ATOMIC_RELAXED) == 0 &&
        __atomic_compare_exchange_n(lock, &expected, bit, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) {
      break;
    }
  }
  sysreg_op(SYSOP_DSB_SY, 0);
}

// Sets 1020 and 1022 of the level-2 cache in ways 0-7.
void l2_pair_sets(tzbsp_sysop op) {
  for (uint64_t way = 0; way < 8; ++way) {
    sysreg_op(op, (way << 29) | 0xff02);
    sysreg_op(op, (way << 29) | 0xff82);
  }
  sysreg_op(SYSOP_DSB_SY, 0);
}

}  // namespace

void tzbsp_cluster_sync_wfi(uint32_t* lock, uint32_t* mask, uint32_t* flushed, uint32_t i,
                            uint32_t last) {
  uint32_t bit = i + 1;
  take_lock(lock, bit);
  *mask |= bit;
  bool wait = false;
  if (last != 0 && *mask == 3) {
    l2_pair_sets(SYSOP_DC_CSW);
    *flushed = 1;
    wait = true;
  }
  __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
  if (wait) {
    sysreg_op(SYSOP_DSB_SY, 0);
    sysreg_op(SYSOP_WFI, 0);
  }
  take_lock(lock, bit);
  if (*mask == 3 && *flushed != 0) {
    l2_pair_sets(SYSOP_DC_ISW);
    *flushed = 0;
  }
  *mask &= ~bit;
  sysreg_op(SYSOP_DSB_SY, 0);
  __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
}

void tzbsp_core_impl_config(void) {
  static const uint32_t kWrites[][2] = {{0x589, 0x601}, {0x581, 0x6a11}, {0x580, 0x2c5ffd}};
  for (const auto& w : kWrites) {
    sysreg_write(SYSREG_IMP_S3_3_C15_C0_6, w[0]);
    sysreg_write(SYSREG_IMP_S3_3_C15_C0_7, w[1]);
    sysreg_op(SYSOP_ISB, 0);
  }
}

void tzbsp_fatal_forward(void) { tzbsp_err_fatal(11); }

int tzbsp_zero_memory(void* p, uint32_t length) {
  if (p == nullptr || length == 0) return -1;
  auto* b = static_cast<uint8_t*>(p);
  uint32_t done = 0;
  if (!g_tzbsp_boot_complete) {
    static const struct {
      uint32_t size;
      void (*zero)(void*);
    } kBlocks[] = {{128, tzbsp_zero128}, {64, tzbsp_zero64}, {32, tzbsp_zero32}};
    for (const auto& block : kBlocks) {
      while (length - done >= block.size) {
        block.zero(b + done);
        done += block.size;
      }
    }
  }
  tzbsp_mon_memset(b + done, 0, length - done);
  return 0;
}
