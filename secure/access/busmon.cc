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
  // A filter at full scale gives 256: the 8-bit fields hold it as their top
  // value, 255, not as 0, which would raise events at any load.
  uint32_t upper = busmon_threshold(&ch, s + 1, v);
  uint32_t lower = busmon_threshold(&ch, s, v);
  upper = upper > 0xff ? 0xff : upper;
  lower = lower > 0xff ? 0xff : lower;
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

// The monitor's filter over a window of ticks, sampled every period ticks:
// each sample is busy while the busy share of the samples so far, in
// hundredths of a percent, is below the busy threshold B, and moves the
// filtered measure e (0 to 10^6) up by the rise rate r or down by the fall
// rate f:
//   busy: e := e (10^6 - r) / 10^6 + r  =  e + r - ceil(e r / 10^6)
//   idle: e := e (10^6 - f) / 10^6      =  e - ceil(e f / 10^6)
// The result is the value the sample-by-sample filter ends with, reached
// without visiting every sample:
// - With b busy samples out of k the next one is busy when 10000 b < B k, so
//   d = 10000 b - B k moves by 10000 - B or -B: the samples come in runs
//   whose lengths follow from d, and from the third sample on the pattern
//   repeats every 10000 / gcd(B, 10000) samples (one period).
// - Within a band of e where ceil(e r / 10^6) and ceil(e f / 10^6) do not
//   change, every busy and every idle sample moves e by the same amount: a
//   run crosses a band in one step, and whole periods whose samples stay in
//   a band move e by the same amount each.
// - Both updates are monotone, so e at the starts of periods only climbs or
//   only falls; once a period leaves it unchanged, every later one does too.
namespace {

struct filter_band {
  int64_t lo, hi;
};

// The values of e for which ceil(e x / 10^6) equals that of e itself.
filter_band band_of(int64_t e, int64_t x) {
  const int64_t m = static_cast<int64_t>(kMillion);
  if (x == 0) return {0, INT64_MAX / 4};
  const int64_t j = (e * x + m - 1) / m;
  if (j == 0) return {0, 0};
  return {(j - 1) * m / x + 1, j * m / x};
}

struct filter_walk {
  int64_t B, rise, fall;
  int64_t e = 0;
  int64_t d = 0;  // 10000 b - B k once a sample has been busy
  bool any_busy = false;
  uint32_t warm = 0;  // samples taken, up to the two before the pattern
  // The band e was last seen in, with its moves per busy and idle sample.
  int64_t lo = 1, hi = 0, up = 0, down = 0;
  filter_band rise_band = {1, 0}, fall_band = {1, 0};

  void one() {
    const int64_t m = static_cast<int64_t>(kMillion);
    if (!any_busy || d < 0 || B > 10000) {
      e = e * (m - rise) / m + rise;
      d += 10000 - (B > 10000 ? 10000 : B);
      any_busy = true;
    } else {
      e = e * (m - fall) / m;
      d -= B;
    }
    if (warm < 2) ++warm;
  }

  void refresh() {
    const int64_t m = static_cast<int64_t>(kMillion);
    const filter_band br = band_of(e, rise), bf = band_of(e, B > 10000 ? 0 : fall);
    rise_band = br;
    fall_band = bf;
    lo = br.lo > bf.lo ? br.lo : bf.lo;
    hi = br.hi < bf.hi ? br.hi : bf.hi;
    up = rise - (e * rise + m - 1) / m;
    down = B > 10000 ? 0 : (e * fall + m - 1) / m;
  }

  int64_t hi_room() const { return rise_band.hi - e; }

  // Busy samples among the next t (the pattern's d-walk in closed form).
  int64_t busy_in(int64_t t) const {
    if (B > 10000) return t;
    const int64_t x = B * t - d - B;
    return x <= 0 ? 0 : (x + 9999) / 10000;
  }

  // Samples that may be taken at once from here without e leaving its band.
  // Inside a band, t samples of which db are busy move e by
  // up db - down (t - db), with db = t B / 10000 to within one. So e stays
  // within up + down of that straight line; and it never gets above
  // e + up db nor below e - down (t - db). A stretch that either bound keeps
  // inside the band is taken at once.
  uint64_t stretch(uint64_t n) const {
    uint64_t best = 0;
    // A run of samples of one kind only needs that kind's band.
    if (d >= 0 && B <= 10000) {
      uint64_t run = static_cast<uint64_t>(d / B) + 1;
      if (down > 0 && e - fall_band.lo < static_cast<int64_t>(run) * down) {
        run = static_cast<uint64_t>((e - fall_band.lo) / down);
      }
      if (e < fall_band.lo || e > fall_band.hi) run = 0;
      best = run < n ? run : n;
    } else if (d < 0 || B > 10000) {
      uint64_t run = B >= 10000 ? n : static_cast<uint64_t>((-d + 9999 - B) / (10000 - B));
      if (up > 0 && (run < n ? run : n) > static_cast<uint64_t>(hi_room() / up)) {
        run = static_cast<uint64_t>(hi_room() / up);
      }
      if (e < rise_band.lo || e > rise_band.hi) run = 0;
      best = run < n ? run : n;
    }
    const int64_t w = up + down + 1;
    if (e - w >= lo && e + w <= hi) {
      const int64_t Bq = B > 10000 ? 10000 : B;
      const int64_t num = (up + down) * Bq - down * 10000;  // slope x 10000
      uint64_t t = n;
      if (num > 0) t = static_cast<uint64_t>((hi - w - e) * 10000 / num);
      if (num < 0) t = static_cast<uint64_t>((e - w - lo) * 10000 / -num);
      if (t >= n) return n;
      if (t > best) best = t;
    }
    // The largest t whose busy and idle counts keep e inside.
    uint64_t ok = best, bad = n + 1;
    while (bad - ok > 1) {
      const uint64_t t = ok + (bad - ok) / 2;
      const int64_t db = busy_in(static_cast<int64_t>(t));
      // As quotients: the counts of long windows times a move overflow.
      const int64_t idle = static_cast<int64_t>(t) - db;
      const bool inside =
          (up == 0 || db <= (hi - e) / up) && (down == 0 || idle <= (e - lo) / down);
      (inside ? ok : bad) = t;
    }
    return ok;
  }

  // n samples from the current one on: stretches inside a band at once, the
  // rest sample by sample.
  void samples(uint64_t n) {
    // Where stretches keep failing, they are looked for less often.
    uint64_t burst = 16;
    while (n > 0) {
      if (warm >= 2) {
        if (e < lo || e > hi) refresh();
        const uint64_t t = stretch(n);
        if (t >= 16) {
          const int64_t busy = busy_in(static_cast<int64_t>(t));
          if (B <= 10000) d += 10000 * busy - B * static_cast<int64_t>(t);
          e += up * busy - down * (static_cast<int64_t>(t) - busy);
          n -= t;
          burst = 16;
          continue;
        }
      }
      const uint64_t k = n < burst ? n : burst;
      for (uint64_t i = 0; i < k; ++i) one();
      n -= k;
      if (burst < 1024) burst *= 2;
    }
  }
};

}  // namespace

uint32_t busmon_simulate(uint64_t busy_threshold, uint64_t ticks, uint32_t rise_shift,
                         uint32_t fall_shift, uint32_t period) {
  const uint64_t rise = rise_shift < 64 ? kMillion >> rise_shift : 0;
  const uint64_t fall = fall_shift < 64 ? kMillion >> fall_shift : 0;
  const uint64_t p = period;
  // A zero period would never cover the window; no busy sample leaves e at 0.
  if (p == 0 || busy_threshold == 0) return 0;
  // The share is at most 10000, so every larger threshold behaves as 10001.
  const int64_t B = busy_threshold < 10001 ? static_cast<int64_t>(busy_threshold) : 10001;
  // At least one sample; the window's ticks are below 2^45.
  const uint64_t total = ticks <= p ? 1 : ticks / p + (ticks % p != 0);
  uint64_t cycle = 1, busy_per_cycle = 1;
  if (B <= 10000) {
    uint64_t a = 10000, g = static_cast<uint64_t>(B);
    while (g != 0) {
      uint64_t t = a % g;
      a = g;
      g = t;
    }
    cycle = 10000 / a;
    busy_per_cycle = static_cast<uint64_t>(B) / a;
  }
  filter_walk w = {B, static_cast<int64_t>(rise), static_cast<int64_t>(fall)};
  uint64_t done = total < 2 ? total : 2;
  w.samples(done);
  while (total - done >= cycle) {
    uint64_t periods = (total - done) / cycle;
    // Whole periods inside one band move e by the same delta each.
    const int64_t e = w.e;
    // A pattern without idle samples does not care about the fall band.
    const bool idles = busy_per_cycle < cycle;
    const filter_band br = band_of(e, w.rise), bf = band_of(e, idles ? w.fall : 0);
    const int64_t lo = br.lo > bf.lo ? br.lo : bf.lo, hi = br.hi < bf.hi ? br.hi : bf.hi;
    const int64_t m = static_cast<int64_t>(kMillion);
    const int64_t up = w.rise - (e * w.rise + m - 1) / m;
    const int64_t down = idles ? (e * w.fall + m - 1) / m : 0;
    const int64_t delta = static_cast<int64_t>(busy_per_cycle) * up -
                          static_cast<int64_t>(cycle - busy_per_cycle) * down;
    // Within a period the samples stray from the straight line by less than
    // one busy sample's worth either way.
    const int64_t margin = up + down + 1;
    if (e - margin >= lo && e + margin <= hi) {
      uint64_t jump = delta == 0  ? periods
                      : delta > 0 ? static_cast<uint64_t>((hi - margin - e) / delta)
                                  : static_cast<uint64_t>((e - margin - lo) / -delta);
      if (jump > periods) jump = periods;
      if (jump > 0) {
        w.e += static_cast<int64_t>(jump) * delta;
        done += jump * cycle;
        continue;
      }
    }
    const int64_t mark = w.e;
    w.samples(cycle);
    done += cycle;
    if (w.e == mark) done += (total - done) / cycle * cycle;
  }
  w.samples(total - done);
  return static_cast<uint32_t>(static_cast<uint64_t>(w.e) * 256 / kMillion);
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
