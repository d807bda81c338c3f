#include "secure/kernel/dcvs.h"

#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"

tzbsp_dcvs_state g_tzbsp_dcvs;

namespace {

constexpr uint32_t kInitialWindow = 10000;
constexpr uint32_t kInitialBusy = 5000;
constexpr uint32_t kLowLoadReports = 25;
constexpr uint32_t kHighLoad = 90;
constexpr uint32_t kOneMhz = 1000000;

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

uint32_t mhz(uint32_t hz) { return hz / kOneMhz; }

// Little-endian word read byte by byte, so any alignment is accepted.
uint32_t read_le32(const volatile uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The normal-world bytes [buffer, buffer + size) after both range checks, or
// null (event logged).
const volatile uint8_t* checked_buffer(uint64_t buffer, uint32_t size) {
  if (buffer == 0) {
    log_event(0x070000a7);
    return nullptr;
  }
  if (!tzbsp_is_ns_range(buffer, size) || !tzbsp_is_range_in_region_list(buffer, size)) {
    log_event(0x070000a4);
    return nullptr;
  }
  const volatile uint8_t* p = static_cast<const volatile uint8_t*>(phys_ptr(buffer, size));
  if (p == nullptr) log_event(0x070000a4);
  return p;
}

void refill(uint32_t busy) {
  for (uint32_t i = 0; i < TZBSP_DCVS_RING; ++i) {
    g_tzbsp_dcvs.window[i] = kInitialWindow;
    g_tzbsp_dcvs.busy[i] = busy;
  }
}

uint32_t add_saturating(uint32_t a, uint32_t b) {
  uint32_t s = a + b;
  return s < a ? 0xffffffffu : s;
}

void clear_results(uint64_t* results) {
  if (results != nullptr) results[0] = results[1] = results[2] = 0;
}

int configure(uint64_t buffer, uint64_t* results) {
  clear_results(results);
  const volatile uint8_t* p = checked_buffer(buffer, TZBSP_DCVS_CONFIG_SIZE);
  if (p == nullptr) return -18;
  uint32_t n = read_le32(p);
  if (n > TZBSP_DCVS_MAX_LEVELS) {
    log_event(0x070000a5);
    return -17;
  }
  if (n == 0) {
    log_event(0x070000a6);
    return -1;
  }
  tzbsp_dcvs_state& s = g_tzbsp_dcvs;
  s.levels = n;
  for (uint32_t j = 0; j < n; ++j) s.freq[j] = read_le32(p + 4 + 4 * j);
  for (uint32_t j = 1; j < n; ++j) {
    if (s.freq[j - 1] >= kOneMhz) {
      s.threshold[j - 1] = mhz(s.freq[j]) * kHighLoad / mhz(s.freq[j - 1]);
    }
  }
  return tzbsp_dcvs_reset_smc(nullptr);
}

int report(uint32_t level, uint32_t window, uint32_t busy, uint64_t* results) {
  tzbsp_dcvs_state& s = g_tzbsp_dcvs;
  if (level >= s.levels) return -17;
  s.window[s.ring_index] = window;
  s.busy[s.ring_index] = busy;
  s.ring_index = (s.ring_index + 1) % TZBSP_DCVS_RING;
  uint32_t sw = 0, sb = 0;
  for (uint32_t i = 0; i < TZBSP_DCVS_RING; ++i) {
    sw = add_saturating(sw, s.window[i]);
    sb = add_saturating(sb, s.busy[i]);
  }
  if (sw == 0) return -1;
  uint32_t percent = (sb > 42949672u ? 0xffffffffu : sb * 100) / sw;
  int64_t decision = 0;
  const uint32_t last = s.levels - 1;
  if (percent > kHighLoad) {
    s.low_load = 0;
    if (level != 0 && s.freq[level - 1] >= kOneMhz) {
      refill(mhz(s.freq[level]) * percent / mhz(s.freq[level - 1]) * 100);
      decision = -1;
    }
  } else if (level == last || s.threshold[level] >= percent) {
    s.low_load += 1;
    if (s.low_load >= kLowLoadReports) {
      s.low_load -= 5;
      if (level != last && s.freq[level + 1] >= kOneMhz) {
        refill(mhz(s.freq[level]) * percent / mhz(s.freq[level + 1]) * 100);
        decision = 1;
      }
    }
  } else {
    s.low_load = 0;
  }
  if (results != nullptr) {
    results[0] = static_cast<uint64_t>(decision);
    results[1] = results[2] = 0;
  }
  return 0;
}

}  // namespace

void tzbsp_dcvs_reset_state(void) {
  g_tzbsp_dcvs = tzbsp_dcvs_state{};
  tzbsp_dcvs_reset_smc(nullptr);
}

int tzbsp_dcvs_reset_smc(uint64_t* results) {
  (void)results;
  refill(kInitialBusy);
  g_tzbsp_dcvs.low_load = 0;
  g_tzbsp_dcvs.ring_index = 0;
  return 0;
}

int tzbsp_dcvs_config_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  (void)length;
  return configure(buffer, results);
}

int tzbsp_dcvs_config_smc_2(uint64_t buffer, uint64_t* results) {
  return configure(buffer, results);
}

int tzbsp_dcvs_event_smc(uint64_t level, uint64_t window, uint64_t busy, uint64_t* results) {
  return report(static_cast<uint32_t>(level), static_cast<uint32_t>(window),
                static_cast<uint32_t>(busy), results);
}

int tzbsp_dcvs_event_smc_1(uint64_t buffer, uint64_t* results) {
  const volatile uint8_t* p = checked_buffer(buffer, TZBSP_DCVS_REPORT_SIZE);
  if (p == nullptr) return -18;
  return report(read_le32(p), read_le32(p + 4), read_le32(p + 8), results);
}
