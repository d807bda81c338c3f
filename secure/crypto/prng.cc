// The random-number generator driver. The block is clocked only while it is
// read or configured; reads busy-wait on the status bit, with a bound so that
// a block that stops producing words gives a short read (which every caller
// checks) instead of hanging the kernel.
#include "secure/crypto/prng.h"

#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/phys.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint32_t kHwRegionPrng = 4;
constexpr uint32_t kClockGroupPrng = 0x1;
// Status polls per word before the read is given up as short.
constexpr uint32_t kReadyPolls = 0x1000;

// Stays nonzero until tzbsp_prng_config_once has made its writes. tzbsp_prng_reset sets it again,
// so the next read configures the block anew.
uint32_t g_config_pending = 1;

void log_event(uint32_t event) { tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{event}); }

// Returns only once the clock reports ready, so callers may touch the data and configuration
// registers straight away. Each call is paired with a clock_off.
void clock_on(void) {
  tzbsp_map_hw_region(kHwRegionPrng);
  tzbsp_clk_enable_id(true, kClockGroupPrng);
  while (!tzbsp_prng_clk_ready()) {
  }
}

void clock_off(void) {
  tzbsp_clk_enable_id(false, kClockGroupPrng);
  tzbsp_unmap_hw_region(kHwRegionPrng);
}

// The poll budget starts afresh for each word, so a long read is not cut short by the sum of its
// waits.
bool word_ready(void) {
  for (uint32_t i = 0; i < kReadyPolls; ++i) {
    if (hwio_read32(TZBSP_PRNG_STATUS) & 1) return true;
  }
  return false;
}

int getdata_smc(uint64_t buffer, uint64_t length, bool vm4) {
  if (length == 0 || length > TZBSP_PRNG_SMC_MAX || buffer == 0) {
    log_event(0x07000050);
    return -16;
  }
  if (vm4 ? !tzbsp_is_vm4_range(buffer, length) : !tzbsp_is_ns_range(buffer, length)) {
    log_event(vm4 ? 0x07000052 : 0x07000051);
    return -18;
  }
  uint8_t* out = static_cast<uint8_t*>(phys_ptr(buffer, length));
  if (out == nullptr) {
    log_event(vm4 ? 0x07000052 : 0x07000051);
    return -18;
  }
  // The narrowing loses nothing, since the first check has capped length at 512.
  uint32_t n = static_cast<uint32_t>(length);
  uint32_t got = tzbsp_prng_getdata(out, n);
  // The flush covers all n bytes and comes before the short-read check, so bytes already written
  // are pushed out of the cache even when the call returns -23.
  tzbsp_dcache_flush_region(out, n);
  if (got < n) {
    log_event(0x07000053);
    return -23;
  }
  return 0;
}

}  // namespace

extern "C" {

void tzbsp_prng_config_once(void) {
  if (!g_config_pending) return;
  clock_on();
  hwio_write32(TZBSP_PRNG_CONFIG_A, 0xdddd);
  hwio_write32(TZBSP_PRNG_CONFIG_B, 2);
  clock_off();
  clock_on();
  // The comparison is strict: chip version 3.0 skips this write, 3.1 and later make it.
  if (tzbsp_get_hw_version() > 0x30000) hwio_write32(TZBSP_PRNG_EXTRA_CONTROL, 1);
  clock_off();
  g_config_pending = 0;
}

bool tzbsp_prng_clk_ready(void) {
  if (hwio_read32(TZBSP_PRNG_CLK_RESET) & 1) return false;
  hwio_barrier();
  // Only bit 31 counts here; while it is set the clock is not yet running.
  if (hwio_read32(TZBSP_PRNG_CLK_CBCR) & 0x80000000u) return false;
  hwio_barrier();
  return true;
}

uint32_t tzbsp_prng_getdata(uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return 0;
  // Must come before clock_on, because the first configuration ends with the clock off.
  tzbsp_prng_config_once();
  clock_on();
  uint32_t done = 0;
  while (done < length) {
    if (!word_ready()) break;
    uint32_t word = hwio_read32(TZBSP_PRNG_DATA_OUT);
    // Shifts run 24, 16, 8, 0. A 5-byte read takes four bytes from the first word and one from the
    // second, whose other three bytes are dropped.
    for (int shift = 24; shift >= 0 && done < length; shift -= 8) {
      buffer[done++] = static_cast<uint8_t>(word >> shift);
    }
  }
  // Reached after a short read as well, so the clock never stays on.
  clock_off();
  return done;
}

uint32_t tzbsp_get_random(uint8_t* buffer, uint32_t length) {
  return tzbsp_prng_getdata(buffer, length);
}

int tzbsp_prng_getdata_smc(uint64_t buffer, uint64_t length, uint64_t* results) {
  (void)results;
  return getdata_smc(buffer, length, false);
}

int tzbsp_prng_getdata_smc_ext(uint64_t buffer, uint64_t length, uint64_t* results) {
  (void)results;
  return getdata_smc(buffer, length, true);
}

void tzbsp_prng_reset(void) { g_config_pending = 1; }

}  // extern "C"
