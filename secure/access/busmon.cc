#include "secure/access/busmon.h"

#include <string.h>

#include "secure/kernel/hwio.h"

busmon_state g_busmon;

namespace {

constexpr uint64_t kTickHz = 19200000;
constexpr uint64_t kMillion = 1000000;
constexpr uint32_t kStatus = 0x04;
constexpr uint32_t kStart = 0x50;
constexpr uint32_t kHold = 0x60;
constexpr uint32_t kPortOn = 0x704;

uint64_t reg(uint32_t offset) { return g_busmon.base + offset; }
uint64_t irq_enable_reg() { return reg(0x20 + 4 * g_busmon.threshold_set); }
uint64_t counter_config_reg(uint32_t i) { return reg(0x100 + 16 * i); }
uint64_t counter_threshold_reg(uint32_t i) { return reg(0x104 + 16 * i); }

uint64_t sat_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

bool config_complete(const busmon_config& c) {
  uint64_t words[27];
  memcpy(words, &c, sizeof(words));
  for (uint64_t w : words) {
    if (w == 0) return false;
  }
  return true;
}

uint32_t counter_count(const busmon_channel& ch) {
  return ch.config.counters < 2 ? ch.config.counters : 2;
}

void set_hold(const busmon_channel& ch) { hwio_set32(reg(kHold), ch.counter_mask); }

// The port clock's rate for a channel: halved for channel 0, quartered for 1.
uint64_t port_clock(uint32_t c) {
  uint32_t v = hwio_read32(BUSMON_PORT_CLOCK);
  uint64_t divisor = v & 0x1ffff;
  if (divisor == 0) return 0;
  uint64_t rate = ((v & (1u << 28)) ? 1000000000000ull : 10000000000ull) / divisor;
  return c == 0 ? rate / 2 : rate / 4;
}

bool port_enable(uint32_t c) {
  hwio_write32(BUSMON_PORT_ENABLE[c], kPortOn);
  return hwio_read32(BUSMON_PORT_ENABLE[c]) == kPortOn;
}

void irq_enable(busmon_channel& ch) {
  hwio_set32(irq_enable_reg(), ch.counter_mask);
  ch.irq_enabled = 1;
}

bool start(uint32_t c, uint64_t v) {
  busmon_channel& ch = g_busmon.channel[c];
  if (!ch.configured) return false;
  if (g_busmon.enabled == 0) {
    g_busmon.base = BUSMON_BASE;
    if (g_busmon.base == 0) {
      ++g_busmon.failures;
      return false;
    }
    hwio_write32(reg(kHold), 0xffffffffu);
  }
  if ((g_busmon.enabled & (1u << c)) == 0) {
    if (!port_enable(c)) {
      ++g_busmon.failures;
      return false;
    }
    g_busmon.enabled |= 1u << c;
  }
  if (!ch.hw_setup) {
    set_hold(ch);
    uint32_t word =
        ((ch.config.fall_shift & 0xf) | (ch.config.rise_shift & 0xf) << 4 | ch.config.period << 8) &
        0x7fffffffu;
    for (uint32_t k = 0; k < counter_count(ch); ++k) {
      hwio_write32(counter_config_reg(ch.counter[k]), word);
    }
    hwio_set32(reg(kStart), ch.counter_mask);
    ch.hw_setup = 1;
  }
  if (!ch.irq_enabled && !ch.limit_reached) irq_enable(ch);
  uint64_t r = port_clock(c);
  uint32_t s = r <= ch.config.low_clock ? 0 : r <= ch.config.high_clock ? 2 : 4;
  uint32_t upper = busmon_threshold(&ch, s + 1, v) & 0xff;
  uint32_t lower = busmon_threshold(&ch, s, v) & 0xff;
  hwio_write32(counter_threshold_reg(ch.counter[0]), lower << 16 | upper << 24);
  if (counter_count(ch) == 2) {
    hwio_write32(counter_threshold_reg(ch.counter[1]), lower << 16 | lower << 24);
  }
  hwio_clear32(reg(kHold), ch.counter_mask);
  return true;
}

void apply(uint32_t c) {
  busmon_channel& ch = g_busmon.channel[c];
  if (!config_complete(ch.config)) {
    ch.configured = 0;
    return;
  }
  bool was = ch.configured != 0;
  ch.configured = 1;
  ch.limit = sat_mul(ch.config.limit, kMillion);
  ch.step = sat_mul(ch.config.step, kMillion);
  ch.decrement = sat_mul(ch.config.decrement, kMillion);
  ch.counter_mask = 0;
  for (uint32_t k = 0; k < counter_count(ch); ++k) ch.counter_mask |= 1u << ch.counter[k];
  ch.cached = 0;
  if (!was) {
    ch.usage = 0;
    start(c, ch.config.reference);
  }
}

void take_event(busmon_channel& ch) {
  set_hold(ch);
  uint64_t add = ch.step;
  if (ch.events != 0 && ch.config.multiplier != 0) {
    add = sat_mul(sat_mul(ch.events, ch.config.multiplier), ch.step);
  }
  ch.usage = sat_add(ch.usage, add);
  if (ch.usage >= ch.limit) {
    ch.usage = ch.limit;
    ch.limit_reached = 1;
    hwio_clear32(irq_enable_reg(), ch.counter_mask);
    ch.irq_enabled = 0;
  }
  ++ch.events;
}

bool event_select(uint32_t i, uint64_t a, uint64_t b, uint64_t c) {
  if (i > 31) return false;
  uint32_t v = static_cast<uint32_t>((a & 0x7f) | (b & 7) << 8 | (c & 3) << 12) | 0x80000000u;
  uint64_t at = BUSMON_EVENT_SELECT + 4 * i;
  hwio_write32(at, v);
  if (hwio_read32(at) != v) return false;
  hwio_write32(at, v | 0x40000000u);
  return true;
}

bool run(busmon_request* q) {
  busmon_state& st = g_busmon;
  uint64_t cmd = q->command;
  if (cmd == 0) {
    q->result[0] = st.unit > 1 ? 0x00020000 : 0x00010010;
    return true;
  }
  if (cmd == 1) {
    uint32_t status = st.enabled != 0 ? hwio_read32(reg(kStatus)) : 0;
    for (uint32_t c = 0; c < 2; ++c) {
      busmon_channel& ch = st.channel[c];
      if ((st.enabled & (1u << c)) != 0 && (ch.counter_mask & status) != 0) {
        take_event(ch);
        q->result[0] = c;
        q->result[1] = ch.usage / st.unit;
        return true;
      }
    }
    q->result[0] = 0xffffffffu;
    q->result[1] = 0;
    return true;
  }
  if (cmd == 20) {
    st.unit = q->arg[0] != 0 ? 1000 : 1;
    return true;
  }
  if (cmd > 20 || q->arg[0] > 1) return false;
  uint32_t c = static_cast<uint32_t>(q->arg[0]);
  busmon_channel& ch = st.channel[c];
  busmon_config& cfg = ch.config;
  bool enabled = (st.enabled & (1u << c)) != 0;
  const uint64_t x = q->arg[1], y = q->arg[2];
  switch (cmd) {
    case 2:
      if (!enabled) return false;
      if (!ch.irq_enabled) irq_enable(ch);
      set_hold(ch);
      ch.usage = ch.usage > ch.decrement ? ch.usage - ch.decrement : 0;
      ch.events = 0;
      ch.limit_reached = 0;
      q->result[0] = ch.usage / st.unit;
      return true;
    case 3:
      return start(c, sat_mul(x, st.unit));
    case 4:
      if (!enabled) return false;
      st.enabled &= ~(1u << c);
      set_hold(ch);
      ch = busmon_channel{};
      return true;
    case 5: {
      if (x > 2 || y > 31 || (x == 2 && q->arg[3] > 31)) return false;
      cfg.counters = static_cast<uint32_t>(x);
      ch.counter[0] = static_cast<uint32_t>(y);
      if (x == 2) ch.counter[1] = static_cast<uint32_t>(q->arg[3]);
      break;
    }
    case 6:
      cfg.rise_shift = static_cast<uint32_t>(x);
      cfg.fall_shift = static_cast<uint32_t>(y);
      cfg.period = static_cast<uint32_t>(q->arg[3]);
      break;
    case 7:
      cfg.low_clock = sat_mul(x, st.unit);
      cfg.high_clock = sat_mul(y, st.unit);
      break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
      uint32_t k = static_cast<uint32_t>(cmd - 8);
      uint64_t* table = k < 3 ? cfg.busy : k < 6 ? cfg.window_below : cfg.window_above;
      table[2 * (k % 3)] = x;
      table[2 * (k % 3) + 1] = y;
      break;
    }
    case 17:
      cfg.reference = sat_mul(x, st.unit);
      break;
    case 18:
      cfg.step = x;
      cfg.decrement = y;
      cfg.limit = q->arg[3];
      cfg.multiplier = q->arg[4];
      break;
    case 19: {
      bool mine = false;
      for (uint32_t k = 0; k < counter_count(ch); ++k) mine |= ch.counter[k] == x;
      return mine && event_select(static_cast<uint32_t>(x), y, q->arg[3], q->arg[4]);
    }
  }
  apply(c);
  return true;
}

}  // namespace

void busmon_reset(void) { g_busmon = busmon_state{}; }

uint32_t busmon_simulate(uint64_t busy_threshold, uint64_t ticks, uint32_t rise_shift,
                         uint32_t fall_shift, uint32_t period) {
  const uint64_t rise = rise_shift < 64 ? kMillion >> rise_shift : 0;
  const uint64_t fall = fall_shift < 64 ? kMillion >> fall_shift : 0;
  const uint64_t p = period;
  // A zero period would never cover the window.
  if (p == 0) return 0;
  uint64_t busy = 0, idle = 0, e = 0;
  do {
    uint64_t ratio = busy == 0 ? 0 : 10000 * busy / (busy + idle);
    if (ratio < busy_threshold) {
      e = e * (kMillion - rise) / kMillion + rise;
      busy += p;
    } else {
      e = e * (kMillion - fall) / kMillion;
      idle += p;
    }
  } while (busy + idle < ticks);
  return static_cast<uint32_t>(e * 256 / kMillion);
}

uint32_t busmon_threshold(busmon_channel* ch, uint32_t s, uint64_t v) {
  const busmon_config& cfg = ch->config;
  uint64_t window = v < cfg.reference ? cfg.window_below[s] : cfg.window_above[s];
  uint64_t scaled = sat_mul(window, kTickHz);
  uint64_t ticks = scaled / kMillion;
  uint64_t b = cfg.busy[s];
  for (uint32_t i = 0; i < ch->cached && i < BUSMON_THRESHOLD_CACHE; ++i) {
    if (ch->cache[i].busy == b && ch->cache[i].ticks == ticks) return ch->cache[i].result;
  }
  uint32_t result =
      scaled < kMillion ? 0 : busmon_simulate(b, ticks, cfg.rise_shift, cfg.fall_shift, cfg.period);
  if (ch->cached < BUSMON_THRESHOLD_CACHE) ch->cache[ch->cached++] = {b, ticks, result};
  return result;
}

int busmon_command(busmon_request* q) {
  busmon_state& st = g_busmon;
  if (!st.initialised) {
    st = busmon_state{};
    st.initialised = 1;
    st.unit = 1000;
    st.threshold_set = 1;
  }
  int rc = run(q) ? 0 : 1;
  if (st.requests < BUSMON_HISTORY_FIRST) {
    st.first[st.requests] = *q;
  } else {
    st.ring[st.ring_index] = *q;
    st.ring_index = (st.ring_index + 1) % BUSMON_HISTORY_RING;
  }
  ++st.requests;
  return rc;
}

int tzbsp_busmon_smc(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                     uint64_t* results) {
  if (results == nullptr) return -18;
  busmon_request q = {
      a0, {a1, a2, a3, a4, a5}, {BUSMON_NO_RESULT, BUSMON_NO_RESULT, BUSMON_NO_RESULT}};
  if (busmon_command(&q) != 0) return -1;
  for (int i = 0; i < 3; ++i) results[i] = q.result[i] & 0xffffffffu;
  return 0;
}
