/*
 * Programs the secure watchdog's bark and bite times, starts and stops it, and answers its bark
 * interrupt by petting it. Start-up enables the clock, registers the bark handler and then
 * programs the OEM times through tzbsp_wdog_set_times, the same path the configuration SMC takes
 * to start the watchdog again. Times become 20-bit tick counts, and each time written is polled
 * until the hardware reports it. Both SMC handlers return -4 and touch nothing when crash dumps
 * are not allowed.
 */
#include "secure/kernel/watchdog.h"

#include "secure/kernel/fatal.h"
#include "secure/kernel/hwio.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/log.h"
#include "secure/kernel/sysreg.h"
#include "secure/kernel/target_layout.h"
#include "secure/monitor/mon_lib.h"

namespace {

constexpr uint64_t kCtl = TZBSP_WDOG_BASE + TZBSP_WDOG_CTL;
constexpr uint32_t kClockGroupWdog = 0x10;
// Register whose bits 6-4 the warm-boot memory-capture path tests.
constexpr uint64_t kCaptureCtlReg = 0x00361000;
constexpr uint64_t kIsrFiqPending = 0x40;

// Spins without a limit until bit 31 reads 1, so a register that never syncs holds the caller
// here.
void write_time(uint64_t reg, uint32_t ms) {
  uint32_t keep = hwio_read32(reg) & TZBSP_WDOG_TIME_SYNCED;
  hwio_write32(reg, keep | tzbsp_wdog_ms_to_ticks(ms));
  while ((hwio_read32(reg) & TZBSP_WDOG_TIME_SYNCED) == 0) {
  }
}

// The OEM times, or 6000/32000 ms when the bark would not come first.
void set_oem_times() {
  uint32_t bark = tzbsp_oem_get_wdog_bark_time();
  uint32_t bite = tzbsp_oem_get_wdog_bite_time();
  // Equal times fall back too: 6000/6000 becomes 6000/32000.
  if (bark >= bite) {
    bark = 6000;
    bite = 32000;
  }
  tzbsp_wdog_set_times(bark, bite);
}

}  // namespace

extern "C" {

uint32_t tzbsp_wdog_ms_to_ticks(uint32_t ms) {
  // Widened to 64 bits because 0xffffffff ms times 32 overflows 32 bits. 32767 ms gives 0xfffe0;
  // 32768 ms gives 0x100000 and is capped.
  uint64_t ticks = uint64_t{ms} * 32;
  if (ticks < 32) ticks = 32;
  if (ticks > 0xfffff) return 0xfffff;
  return static_cast<uint32_t>(ticks);
}

void tzbsp_wdog_set_times(uint32_t bark_ms, uint32_t bite_ms) {
  if (bark_ms > bite_ms) tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{0x07000125});
  // Bit 0, the enable, is off while the times change and is set again only after both have synced.
  hwio_write32(kCtl, hwio_read32(kCtl) & 0x80000006);
  write_time(TZBSP_WDOG_BASE + TZBSP_WDOG_BARK_TIME, bark_ms);
  write_time(TZBSP_WDOG_BASE + TZBSP_WDOG_BITE_TIME, bite_ms);
  hwio_write32(kCtl, (hwio_read32(kCtl) & 0x80000006) | 1);
  hwio_write32(kCtl, 0x80000000 | (hwio_read32(kCtl) & 7));
  tzbsp_wdog_pet();
  hwio_barrier();
}

void tzbsp_wdog_pet(void) { hwio_write32(TZBSP_WDOG_BASE + TZBSP_WDOG_RESET, 1); }

void tzbsp_wdog_disable(void) {
  tzbsp_wdog_pet();
  hwio_write32(kCtl, hwio_read32(kCtl) & 0x80000006);
  hwio_barrier();
}

uint32_t tzbsp_wdog_count_ms(void) {
  // Takes bits 19-5: at 32 ticks per millisecond, dropping five bits leaves milliseconds.
  return (hwio_read32(TZBSP_WDOG_BASE + TZBSP_WDOG_STATUS) >> 5) & 0x7fff;
}

int tzbsp_wdog_init(void) {
  tzbsp_clk_enable_id(true, kClockGroupWdog);
  hwio_write32(kCtl, 6);
  int r = tzbsp_wdog_register_isr(0, tzbsp_wdog_bark_isr, nullptr);
  set_oem_times();
  return r;
}

int tzbsp_wdog_register_isr(uint32_t which, tzbsp_isr_fn handler, void* context) {
  if (which == 0) {
    return tzbsp_register_isr(TZBSP_WDOG_BARK_IRQ, "SPI WDog Bark", handler, context, 1, true);
  }
  if (which == 1) {
    return tzbsp_register_isr(TZBSP_WDOG_NS_BITE_IRQ, "SPI WDOG NS Bite", handler, context, 1,
                              true);
  }
  return -4;
}

void tzbsp_wdog_bark_target(bool remove) {
  uint32_t bit = 1u << (tzbsp_cur_cpu_num() & 7);
  uint32_t targets = tzbsp_gic_get_targets(TZBSP_WDOG_BARK_IRQ);
  tzbsp_gic_set_targets(TZBSP_WDOG_BARK_IRQ, remove ? (targets & ~bit) : (targets | bit));
}

void* tzbsp_wdog_bark_isr(void* context) {
  // Repeats while an FIQ is still pending after the clear, petting again in each round.
  do {
    tzbsp_wdog_pet();
    tzbsp_gic_clear_pending(TZBSP_WDOG_BARK_IRQ);
  } while (sysreg_read(SYSREG_ISR_EL1) & kIsrFiqPending);
  return context;
}

int tzbsp_wdog_config_smc(uint64_t disable, uint64_t* results) {
  (void)results;
  if (!tzbsp_crash_dump_allowed()) return -4;
  if (disable != 0) {
    tzbsp_wdog_disable();
  } else {
    set_oem_times();
  }
  return 0;
}

int tzbsp_wdog_debug_smc(uint64_t value, uint64_t* results) {
  (void)results;
  if (!tzbsp_crash_dump_allowed()) return -4;
  if (value != 0) {
    // Clears bits 6, 5 and 4 one write at a time: 0xff becomes 0xbf, 0x9f, then 0x8f.
    hwio_write32(kCaptureCtlReg, hwio_read32(kCaptureCtlReg) & 0xbf);
    hwio_write32(kCaptureCtlReg, hwio_read32(kCaptureCtlReg) & 0xdf);
    hwio_write32(kCaptureCtlReg, hwio_read32(kCaptureCtlReg) & 0xef);
  }
  tzbsp_log(2, "(%x)", uint64_t{0x07000012});
  tzbsp_log(TZBSP_LOG_ERROR, "(%x)", uint64_t{0x07000124});
  tzbsp_err_fatal(TZBSP_ERR_SEC_WDT_TIM_TRIG);
}

}  // extern "C"
