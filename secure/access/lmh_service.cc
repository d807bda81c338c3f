// Limits-management start-up, profiles, lists, debug registry and the SMC
// handlers of platform service 0x13.
#include <string.h>

#include "secure/access/lmh.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/timer.h"
#include "secure/monitor/mon_lib.h"
#include "secure/monitor/monitor.h"

namespace {

constexpr uint64_t kClusterPark[2] = {0x0640007c, 0x0648007c};
constexpr uint32_t kCpuWordInit = 0x8032c80f;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void wr(uint64_t pa, uint32_t v) {
  hwio_write32(pa, v);
  hwio_barrier();
}

void lock() {
  tzbsp_spin_lock(&g_tzbsp_mon.io_lock);
  if (g_lmh.chip == 72) {
    for (int i = 0; i < 2; ++i) {
      uint32_t v = hwio_read32(kClusterPark[i]);
      g_lmh.parked[i] = v & 2;
      g_lmh_type_tags[7 + i] = g_lmh.parked[i];
      wr(kClusterPark[i], v & ~2u);
    }
  }
}

void unlock() {
  if (g_lmh.chip == 72) {
    for (int i = 0; i < 2; ++i) {
      uint32_t v = hwio_read32(kClusterPark[i]);
      wr(kClusterPark[i], (v & ~2u) | g_lmh.parked[i]);
    }
  }
  tzbsp_spin_unlock(&g_tzbsp_mon.io_lock);
}

void rearm_m4m() { tzbsp_lmh_rearm(g_lmh.ctrl, LMH_TAG_M4M, 0, 400, 3); }

// Applies profile p to every node; the caller holds the lock.
void apply(const lmh_profile& p) {
  lmh_ctrl* c = g_lmh.ctrl;
  tzbsp_lmh_limit_a(c, p.limit_a);
  tzbsp_lmh_limit_b(c, p.limit_b);
  tzbsp_lmh_mode_change(c, p.mode[0], p.mode[1], p.limit_b);
  tzbsp_lmh_bank_table(c, p.bank);
  tzbsp_lmh_slot_value(c, p.slot_value);
  tzbsp_lmh_readback(c);
}

const uint32_t kM4mCoefficients[16] = {
    0x08a00468, 0x0d9d20c1, 0x0c460e2e, 0x1b670db4, 0x116a36cf, 0x45a922d5, 0xfd9afecd, 0x0a1cfb33,
    0x067f067f, 0x077e0f9c, 0x043208a2, 0x073cf355, 0x09e40430, 0x142102d5, 0x02b202b2, 0x022efde0};
const uint32_t kM4mTail[4] = {0x0d41fafe, 0x03f7f816, 0x045807c4, 0x06f5fbf3};

void m4m_record() {
  wr(0x09940814, 0x08e637ff);
  wr(0x09940818, 0);
  for (uint32_t i = 0; i < 16; ++i) wr(0x09940820 + 4 * i, kM4mCoefficients[i]);
  for (uint32_t i = 0; i < 4; ++i) wr(0x09940860 + 4 * i, kM4mTail[i]);
  wr(0x09940870, 0x00160016);
  wr(0x09940878, 0x000398c4);
  wr(0x09940874, 0x00041cc6);
  wr(0x0994087c, 0x01000000);
  wr(0x09950804, 1000);
  wr(0x09940810, 0x00081021);
}

bool new_parts() {
  return g_lmh.chip == 72 || (g_lmh.chip == 56 && g_lmh.hw_version >= 0x00030000);
}

// ---- Debug registry operations -------------------------------------------

lmh_node* node_by(uint32_t node_tag) { return tzbsp_lmh_find_node(node_tag); }

void control_bit(uint32_t tag, uint32_t bit, uint32_t word) {
  lmh_node* n = node_by(tag);
  if (n == nullptr) return;
  uint64_t reg = uint64_t{n->base} + 0x008;
  uint32_t v = hwio_read32(reg);
  wr(reg, word == 1 ? v | 1u << bit : v & ~(1u << bit));
}

void op_mode(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  tzbsp_lmh_mode_register(g_lmh.ctrl, tag, w[0], w[1], w[2]);
}
void op_bit6(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  control_bit(tag, 6, w[0]);
}
void op_bit11(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  control_bit(tag, 11, w[0]);
}
void op_bit7(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  control_bit(tag, 7, w[0]);
}
void op_bit3(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  control_bit(tag, 3, w[0]);
}
void set_value(uint32_t tag, uint32_t shift, uint32_t bits, uint32_t v) {
  lmh_node* n = node_by(tag);
  if (n == nullptr) return;
  uint64_t reg = uint64_t{n->base} + 0x008;
  wr(reg, hwio_read32(reg) | v << shift | bits);
}
void op_value12(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  set_value(tag, 12, 0x808, w[0]);
}
void op_value8(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  set_value(tag, 8, 0x88, w[0]);
}
void op_disable(const lmh_debug_entry*, const uint32_t* w, uint32_t, uint32_t tag, uint8_t*) {
  if (w[0] != 0) return;
  lmh_node* n = node_by(tag);
  if (n == nullptr) return;
  uint64_t reg = uint64_t{n->base} + 0x008;
  wr(reg, hwio_read32(reg) & ~1u);
}

// A reader run through the debug set manages subscriptions; run by the
// debug read (out not null) it writes its records.
void reader(const lmh_debug_entry* e, const uint32_t* w, uint32_t type_tag, uint32_t node_tag,
            uint8_t* out);

const lmh_debug_entry kRegistry[LMH_DEBUG_ENTRIES] = {
    {0, 0x100, 1, 0, 1, 0, nullptr},    {0, 0x101, 2, 0, 1, 0, nullptr},
    {0, 0x102, 2, 0, 1, 0, nullptr},    {1, 0x200, 3, 0, 1, 0, op_mode},
    {1, 0x201, 1, 0, 1, 0, op_bit6},    {1, 0x300, 1, 0, 1, 0, op_value12},
    {1, 0x301, 1, 0, 1, 0, op_value8},  {1, 0x302, 1, 0, 1, 0, op_bit11},
    {1, 0x303, 1, 0, 1, 0, op_bit7},    {0, 0x400, 1, 0, 1, 0, nullptr},
    {1, 0x500, 1, 0, 1, 0, op_disable}, {1, 0x502, 1, 0, 1, 0, op_bit3},
    {1, 0x103, 1, 87, 0, 0, reader},    {1, 0x104, 1, 10, 0, 0, reader},
    {1, 0x105, 1, 5, 0, 0, reader},     {1, 0x202, 2, 3, 0, 0, reader},
    {1, 0x401, 2, 3, 0, 0, reader},     {1, 0x501, 1, 3, 0, 0, reader},
    {1, 0x600, 0, 2, 2, 0, nullptr},
};

lmh_subscription* sub_of(uint32_t type_tag, uint32_t node_tag) {
  for (uint32_t i = 0; i < g_lmh.subscriptions; ++i) {
    lmh_subscription& s = g_lmh.sub[i];
    if (s.type_tag == type_tag && s.node_tag == node_tag) return &s;
  }
  return nullptr;
}

void subscribe(const lmh_debug_entry* e, const uint32_t* w, uint32_t type_tag, uint32_t node_tag) {
  lmh_subscription* s = sub_of(type_tag, node_tag);
  if (s == nullptr || e->words == 0 || e->words > 5) return;
  uint32_t args = e->words - 1;
  lmh_subscription_slot* match = nullptr;
  lmh_subscription_slot* free_slot = nullptr;
  for (auto& sl : s->slot) {
    if (sl.entry == nullptr) {
      if (free_slot == nullptr) free_slot = &sl;
      continue;
    }
    if (sl.entry == e && memcmp(sl.words + 1, w + 1, 4 * args) == 0) match = &sl;
  }
  if (w[0] == 0 && match != nullptr) {
    *match = {};
    s->total -= e->records;
    g_lmh.total -= e->records;
  } else if (w[0] == 1 && match == nullptr && free_slot != nullptr) {
    free_slot->entry = e;
    free_slot->words[0] = 1;
    for (uint32_t i = 0; i < args; ++i) free_slot->words[1 + i] = w[1 + i];
    s->total += e->records;
    g_lmh.total += e->records;
  }
}

void record(uint8_t* out, uint32_t k, uint32_t type_tag, uint32_t node_tag, uint32_t id,
            uint64_t time, const uint32_t payload[5]) {
  uint8_t* p = out + LMH_DEBUG_RECORD * k;
  put32(p, type_tag);
  put32(p + 4, node_tag);
  put32(p + 8, id);
  put64(p + 12, time);
  for (int i = 0; i < 5; ++i) put32(p + 20 + 4 * i, payload[i]);
}

// Runs reader e for the subscription slot whose stored words are w (w[0] = 1,
// then the argument words) into out, R records.
void read_records(const lmh_debug_entry* e, const uint32_t* w, uint32_t type_tag, uint32_t node_tag,
                  uint8_t* out) {
  uint64_t t = tzbsp_timer_get_us(0);
  uint32_t pl[5] = {w[0], w[1], w[2], w[3], w[4]};
  record(out, 0, type_tag, node_tag, e->id, t, pl);
  uint32_t header[5] = {e->records - 2, 0, 0, 0, 0};
  record(out, 1, type_tag, node_tag, e->id, t, header);
  lmh_node* n = node_by(node_tag);
  uint32_t arg = w[1];
  for (uint32_t k = 0; k + 2 < e->records; ++k) {
    uint32_t d[5] = {0, 0, 0, 0, 0};
    switch (e->id) {
      case 0x103:
        if (n == nullptr) break;
        d[0] = n->base + 16 * k;
        for (int i = 0; i < 4; ++i) d[1 + i] = hwio_read32(uint64_t{d[0]} + 4 * i);
        break;
      case 0x104:
        d[0] = static_cast<uint32_t>(LMH_M4M_BLOCK + 16 * k);
        for (int i = 0; i < 4; ++i) {
          uint64_t pa = uint64_t{d[0]} + 4 * i;
          d[1 + i] = pa == 0x0994081c ? 0 : hwio_read32(pa);
        }
        break;
      case 0x105: {
        static const uint32_t kNumber[3] = {0, 1, 12};
        static const uint64_t kRegs[3][2] = {
            {0x06400164, 0x06400174}, {0x06480164, 0x06480174}, {0x09a604d0, 0x09a604e0}};
        d[0] = kNumber[k];
        d[1] = hwio_read32(kRegs[k][0]);
        d[2] = hwio_read32(kRegs[k][1]);
        if (k == 2) {
          d[1] &= 0x80030ff7;
          d[2] &= 0x0f010f01;
        }
        break;
      }
      case 0x202:
        if (n == nullptr) break;
        d[0] = hwio_read32(uint64_t{n->base} + 0x020);
        d[1] = hwio_read32(uint64_t{n->base} + 0x024);
        if (arg & 1) wr(uint64_t{n->base} + 0x020, 0);
        if (arg & 2) wr(uint64_t{n->base} + 0x024, 0);
        break;
      case 0x401:
        tzbsp_lmh_entry_fields(g_lmh.ctrl, node_tag, arg, d);
        break;
      case 0x501:
        if (n != nullptr) d[0] = hwio_read32(uint64_t{n->base} + 0x008) & 1;
        break;
    }
    record(out, 2 + k, type_tag, node_tag, e->id, t, d);
  }
}

void reader(const lmh_debug_entry* e, const uint32_t* w, uint32_t type_tag, uint32_t node_tag,
            uint8_t* out) {
  if (out == nullptr) {
    subscribe(e, w, type_tag, node_tag);
  } else {
    read_records(e, w, type_tag, node_tag, out);
  }
}

void debug_init() {
  g_lmh.registry = kRegistry;
  g_lmh.registry_count = sizeof(kRegistry) / 32;
  g_lmh.subscriptions = 0;
  g_lmh.total = 0;
  memset(g_lmh.sub, 0, sizeof(g_lmh.sub));
  uint8_t list[LMH_LIST_SIZE];
  tzbsp_lmh_get_nodes(list);
  uint32_t count = get32(list);
  if (count > LMH_LIST_RECORDS) count = LMH_LIST_RECORDS;
  for (uint32_t i = 0; i < count; ++i) {
    g_lmh.sub[i].type_tag = get32(list + 4 + 20 * i);
    g_lmh.sub[i].node_tag = get32(list + 8 + 20 * i);
  }
  g_lmh.subscriptions = count;
}

void nodes_into(lmh_node* n, uint8_t* list, uint32_t* count) {
  if (n->type != 0) {
    if (*count < LMH_LIST_RECORDS) {
      uint8_t* p = list + 4 + 20 * *count;
      put32(p, g_lmh_type_tags[n->type < 5 ? n->type : 0]);
      put32(p + 4, n->tag);
    }
    ++*count;
  }
  for (lmh_node* const* ch = n->children; ch != nullptr && *ch != nullptr; ++ch)
    nodes_into(*ch, list, count);
}

void events_into(lmh_node* n, uint8_t* list, uint32_t* count) {
  if (n->type != 0) {
    uint32_t events = 0;
    uint32_t ne = ((n->caps >> 18) & 0xf) < 6 ? (n->caps >> 18) & 0xf : 6;
    for (uint32_t i = 0; i < ne; ++i) events += (n->events[i] >> 6) & 0x3f;
    bool listed = events != 0;
    if (!listed && n->parent != nullptr && ((n->parent->status >> (n->index + 1)) & 1)) {
      listed = true;
      events = 1;
    }
    if (listed) {
      uint32_t tags = 0;
      uint32_t np = ((n->caps >> 13) & 0x1f) < 12 ? (n->caps >> 13) & 0x1f : 12;
      for (uint32_t j = 0; j < np; ++j)
        if (n->pair_entries[j].second & 8) tags |= n->pair_entries[j].first;
      uint32_t at = 0;
      while (at < *count && get32(list + 12 + 20 * at) >= events) ++at;
      if (at < LMH_LIST_RECORDS) {
        uint32_t keep = *count < LMH_LIST_RECORDS ? *count : LMH_LIST_RECORDS - 1;
        memmove(list + 4 + 20 * (at + 1), list + 4 + 20 * at, 20 * (keep - at));
        uint8_t* p = list + 4 + 20 * at;
        put32(p, g_lmh_type_tags[n->type < 5 ? n->type : 0]);
        put32(p + 4, n->tag);
        put32(p + 8, events);
        put32(p + 12, 63);
        put32(p + 16, tags);
        if (*count < LMH_LIST_RECORDS) ++*count;
      }
    }
  }
  for (lmh_node* const* ch = n->children; ch != nullptr && *ch != nullptr; ++ch) {
    lmh_node* k = *ch;
    if ((n->status >> (k->index + 1)) & 1) events_into(k, list, count);
  }
}

volatile uint8_t* ns_buffer(uint64_t buffer, uint64_t length) {
  if (buffer == 0 || !tzbsp_is_ns_range(buffer, length)) return nullptr;
  return reinterpret_cast<volatile uint8_t*>(phys_ptr(buffer, length));
}

// {value, 0, 0} into the result words; the value is also the handler's
// return, which the dispatcher reports for entries without their own result.
int answer(uint64_t* results, int64_t value) {
  if (results == nullptr) return 0;
  results[0] = static_cast<uint64_t>(value);
  results[1] = 0;
  results[2] = 0;
  return static_cast<int>(value);
}

}  // namespace

extern "C" {

const lmh_profile g_lmh_profiles[2] = {{0, 0, 0, {0, 0}, 0, 0}, {1, 1, 1, {1, 1}, 1, 1}};

void tzbsp_lmh_reset(void) {
  memset(&g_lmh, 0, sizeof(g_lmh));
  g_lmh.cpu_word = kCpuWordInit;
  g_lmh.debug_allowed = -1;
  tzbsp_lmh_tree_reset();
}

void tzbsp_lmh_cpu_init(void) {
  if (g_lmh.chip == 72 || (g_lmh.chip == 56 && (g_lmh.hw_version >> 16) > 2)) {
    sysreg_write(SYSREG_IMP_S3_6_C11_C1_0, g_lmh.cpu_word);
    g_lmh.cpu_word = sysreg_read(SYSREG_IMP_S3_6_C11_C1_0);
  }
  if (g_lmh.ctrl != nullptr) rearm_m4m();
}

int tzbsp_lmh_init(void) {
  if (g_lmh_root->tag == 0) tzbsp_lmh_tree_reset();
  if (g_lmh.cpu_word == 0) g_lmh.cpu_word = kCpuWordInit;
  g_lmh.debug_allowed = -1;
  g_lmh.hw_version = tzbsp_get_hw_version();
  g_lmh.chip = tzbsp_chip_id();
  tzbsp_lmh_cpu_init();
  g_lmh_type_tags[5] = g_lmh.hw_version;
  g_lmh_type_tags[6] = g_lmh.chip;
  g_lmh.ctrl = tzbsp_lmh_ctrl_create();
  if (g_lmh.chip != 56 && g_lmh.chip != 72) tzbsp_err_fatal(LMH_FATAL);
  if (new_parts()) {
    wr(0x06400164, 0x00020001);
    wr(0x06400174, 0x0c010c07);
    wr(0x06480164, 0x00020001);
    wr(0x06480174, 0x0c010c07);
    wr(0x09a604d0, 0x00020001);
    wr(0x09a604e0, 0x0c010c01);
  }
  tzbsp_lmh_bind(g_lmh.chip, g_lmh.hw_version);
  lmh_ctrl* c = g_lmh.ctrl;
  tzbsp_lmh_read_identity(c);
  tzbsp_lmh_disable_all(c);
  tzbsp_lmh_static_config(c);
  tzbsp_lmh_set_profile(0);
  tzbsp_lmh_enable_all(c);
  tzbsp_lmh_readback(c);
  bool old = g_lmh.chip == 56 && g_lmh.hw_version < 0x00030000;
  const uint16_t kOld[9] = {0x2, 0x1ffe, 0x8, 0x18, 0x60, 0x80, 0x300, 0xc00, 0x1000};
  const uint16_t kNew[9] = {0x2, 0x1ffa, 0, 0x18, 0x60, 0x80, 0x300, 0xc00, 0x1000};
  bool second = hwio_read32(0x004a8000) == 0x20000000;
  for (uint32_t i = 0; i < 9; ++i) {
    uint32_t mask = old ? kOld[i] : kNew[i];
    if (mask == 0) continue;
    for (uint64_t base = 0x004a8000; base <= (second ? 0x004a9000u : 0x004a8000u); base += 0x1000) {
      (void)hwio_read32(base + 0xf0 + 4 * i);
      wr(base + 0xf0 + 4 * i, mask);
      wr(base + 0xec, hwio_read32(base + 0xec) | 1u << i);
    }
  }
  wr(0x004a8004, (hwio_read32(0x004a8004) & 0x3f7fffffu) | 0x00800000u);
  uint32_t value = 0;
  if (g_lmh.chip == 56 && g_lmh.hw_version >= 0x00020001 && g_lmh.hw_version <= 0x0002ffff) {
    value = 0xeba3;
  } else if (new_parts()) {
    value = 0x27e7;
  } else {
    tzbsp_err_fatal(LMH_FATAL);
  }
  wr(0x099a2048, value);
  wr(0x099d2048, value);
  static const uint64_t kEnables[6] = {0x09981030, 0x09991030, 0x099b1030,
                                       0x099c1030, 0x099a1028, 0x099d1028};
  for (uint64_t pa : kEnables) wr(pa, 1);
  if (value == 0x27e7) m4m_record();
  debug_init();
  rearm_m4m();
  return 0;
}

int tzbsp_lmh_set_profile(uint32_t id) {
  uint32_t index = 2;
  for (uint32_t i = 0; i < 2; ++i)
    if (g_lmh_profiles[i].id == id) index = i;
  if (index == 2) return -16;
  lock();
  if (g_lmh.applied_once) {
    uint32_t f[5] = {0, 0, 0, 0, 0};
    if (tzbsp_lmh_entry_fields(g_lmh.ctrl, LMH_TAG_M4M, 1, f) && f[0] == 0) rearm_m4m();
  }
  apply(g_lmh_profiles[index]);
  g_lmh.profile = index;
  unlock();
  g_lmh.applied_once = 1;
  return 0;
}

uint32_t tzbsp_lmh_get_profiles(uint32_t* buffer, uint32_t start) {
  for (uint32_t i = start; i < 2; ++i) buffer[i - start] = g_lmh_profiles[i].id;
  return 2;
}

void tzbsp_lmh_get_events(uint8_t* buffer) {
  lock();
  lmh_ctrl* c = g_lmh.ctrl;
  tzbsp_lmh_collect_status(c);
  if (!c->report && c->settled) {
    put32(buffer, 0);
    unlock();
    return;
  }
  uint8_t list[LMH_LIST_SIZE] = {};
  uint32_t count = 0;
  events_into(g_lmh_root, list, &count);
  put32(list, count);
  memcpy(buffer, list, LMH_LIST_SIZE);
  unlock();
}

void tzbsp_lmh_get_nodes(uint8_t* buffer) {
  uint8_t list[LMH_LIST_SIZE] = {};
  uint32_t count = 0;
  lock();
  nodes_into(g_lmh_root, list, &count);
  put32(list, count);
  memcpy(buffer, list, LMH_LIST_SIZE);
  unlock();
}

bool tzbsp_lmh_debug_allowed(void) {
  if (g_lmh.debug_allowed < 0) {
    bool allowed = false;
    if (g_lmh.chip == 56 || g_lmh.chip == 72) {
      tzbsp_map_hw_region(2);
      allowed = (hwio_read32(LMH_FUSE_REG) & 1) == 0;
      tzbsp_unmap_hw_region(2);
    }
    g_lmh.debug_allowed = allowed ? 1 : 0;
  }
  return g_lmh.debug_allowed == 1;
}

void tzbsp_lmh_debug_set(const uint32_t* buffer, uint32_t words, uint32_t type_tag,
                         uint32_t node_tag, uint32_t id) {
  const lmh_debug_entry* e = nullptr;
  for (uint32_t i = 0; i < g_lmh.registry_count && e == nullptr; ++i)
    if (g_lmh.registry[i].id == id) e = &g_lmh.registry[i];
  if (e == nullptr || !e->enabled || e->op == nullptr || e->words != words) return;
  if (buffer == nullptr && words != 0) return;
  uint32_t w[5] = {0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < words && i < 5; ++i) w[i] = buffer[i];
  lock();
  e->op(e, w, type_tag, node_tag, nullptr);
  unlock();
}

uint32_t tzbsp_lmh_debug_read(uint8_t* buffer, uint32_t records) {
  uint32_t written = 0;
  uint8_t scratch[87 * LMH_DEBUG_RECORD];
  for (uint32_t i = 0; i < g_lmh.subscriptions && written < records; ++i) {
    lmh_subscription& s = g_lmh.sub[i];
    for (auto& sl : s.slot) {
      const lmh_debug_entry* e = sl.entry;
      if (e == nullptr || e->op == nullptr || e->records > 87) continue;
      lock();
      e->op(e, sl.words, s.type_tag, s.node_tag, scratch);
      unlock();
      for (uint32_t k = 0; k < e->records && written < records; ++k, ++written)
        memcpy(buffer + LMH_DEBUG_RECORD * written, scratch + LMH_DEBUG_RECORD * k,
               LMH_DEBUG_RECORD);
    }
  }
  return written;
}

uint32_t tzbsp_lmh_debug_get_ids(uint32_t* buffer, uint32_t start, uint32_t kind) {
  uint32_t number = 0, out = 0;
  for (uint32_t i = 0; i < g_lmh.registry_count; ++i) {
    const lmh_debug_entry& e = g_lmh.registry[i];
    if (!e.enabled || e.kind != kind) continue;
    ++number;
    if (number >= start && out < 10) buffer[out++] = e.id;
  }
  return number;
}

// ---- SMC handlers ---------------------------------------------------------

int tzbsp_lmh_set_profile_smc(uint64_t id, uint64_t* results) {
  if (results == nullptr) return 0;
  int rc = id > UINT32_MAX ? -16 : tzbsp_lmh_set_profile(static_cast<uint32_t>(id));
  return answer(results, rc);
}

int tzbsp_lmh_get_profiles_smc(uint64_t buffer, uint64_t length, uint64_t start,
                               uint64_t* results) {
  if (results == nullptr) return 0;
  volatile uint8_t* p = length == 40 ? ns_buffer(buffer, length) : nullptr;
  if (p == nullptr) return answer(results, -16);
  uint32_t ids[10];
  uint32_t s = start > 2 ? 2 : static_cast<uint32_t>(start);
  uint32_t n = tzbsp_lmh_get_profiles(ids, s);
  for (uint32_t i = s; i < 2; ++i) put32(const_cast<uint8_t*>(p) + 4 * (i - s), ids[i - s]);
  return answer(results, n);
}

// The commands this service does not offer: their arguments are not used.
int tzbsp_lmh_1303_smc(uint64_t, uint64_t, uint64_t* results) { return answer(results, -3); }
int tzbsp_lmh_1304_smc(uint64_t* results) { return answer(results, -3); }
int tzbsp_lmh_1305_smc(uint64_t, uint64_t, uint64_t, uint64_t* results) {
  return answer(results, -3);
}
int tzbsp_lmh_130c_smc(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t* results) {
  return answer(results, -4);
}
int tzbsp_lmh_130d_smc(uint64_t, uint64_t, uint64_t* results) { return answer(results, -4); }
int tzbsp_lmh_130e_smc(uint64_t, uint64_t, uint64_t, uint64_t* results) {
  return answer(results, -4);
}
int tzbsp_lmh_130f_smc(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t* results) {
  return answer(results, -4);
}

static int list_smc(uint64_t buffer, uint64_t length, uint64_t* results, bool events) {
  if (results == nullptr) return 0;
  volatile uint8_t* p = length == LMH_LIST_SIZE ? ns_buffer(buffer, length) : nullptr;
  if (p == nullptr) return answer(results, -16);
  uint8_t list[LMH_LIST_SIZE];
  memcpy(list, const_cast<uint8_t*>(p), LMH_LIST_SIZE);
  if (events) {
    tzbsp_lmh_get_events(list);
  } else {
    tzbsp_lmh_get_nodes(list);
  }
  memcpy(const_cast<uint8_t*>(p), list, LMH_LIST_SIZE);
  return answer(results, 0);
}

int tzbsp_lmh_get_events_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  return list_smc(buffer, length, results, true);
}

int tzbsp_lmh_get_nodes_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  return list_smc(buffer, length, results, false);
}

int tzbsp_lmh_debug_set_smc(uint64_t buffer, uint64_t length, uint64_t type_tag, uint64_t node_tag,
                            uint64_t id, uint64_t* results) {
  if (results == nullptr) return 0;
  if (!tzbsp_lmh_debug_allowed()) return answer(results, -4);
  const volatile uint8_t* p = length % 4 == 0 ? ns_buffer(buffer, length) : nullptr;
  if (p == nullptr) return answer(results, -16);
  // No entry expects more than five words; a longer buffer is a word count
  // the set ignores.
  uint32_t words = length / 4 > 5 ? 6 : static_cast<uint32_t>(length / 4);
  uint32_t w[5] = {0, 0, 0, 0, 0};
  for (uint32_t i = 0; i < words && i < 5; ++i) w[i] = get32(const_cast<const uint8_t*>(p) + 4 * i);
  tzbsp_lmh_debug_set(w, words, static_cast<uint32_t>(type_tag), static_cast<uint32_t>(node_tag),
                      static_cast<uint32_t>(id));
  return answer(results, 0);
}

int tzbsp_lmh_debug_total_smc(uint64_t* results) {
  if (results == nullptr) return 0;
  if (!tzbsp_lmh_debug_allowed()) return answer(results, -4);
  return answer(results, g_lmh.total);
}

int tzbsp_lmh_debug_read_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  if (results == nullptr) return 0;
  if (!tzbsp_lmh_debug_allowed()) return answer(results, -4);
  volatile uint8_t* p = length % LMH_DEBUG_RECORD == 0 ? ns_buffer(buffer, length) : nullptr;
  if (p == nullptr) return answer(results, -16);
  uint64_t records = length / LMH_DEBUG_RECORD;
  tzbsp_lmh_debug_read(const_cast<uint8_t*>(p),
                       records > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(records));
  return answer(results, 0);
}

int tzbsp_lmh_debug_ids_smc(uint64_t buffer, uint64_t length, uint64_t kind, uint64_t start,
                            uint64_t* results) {
  if (results == nullptr) return 0;
  if (!tzbsp_lmh_debug_allowed()) return answer(results, -4);
  volatile uint8_t* p = length == 40 ? ns_buffer(buffer, length) : nullptr;
  if (p == nullptr) return answer(results, -16);
  uint32_t ids[10] = {};
  uint32_t s = start > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(start);
  uint32_t n = tzbsp_lmh_debug_get_ids(ids, s, static_cast<uint32_t>(kind));
  uint32_t written = 0;
  for (uint32_t i = 0; i < 10; ++i)
    if (ids[i] != 0) written = i + 1;
  for (uint32_t i = 0; i < written; ++i) put32(const_cast<uint8_t*>(p) + 4 * i, ids[i]);
  return answer(results, n);
}

}  // extern "C"
