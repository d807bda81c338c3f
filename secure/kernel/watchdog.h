// The secure watchdog: programmed from the OEM bark and bite times, petted
// by its own bark interrupt, so it bites only when the secure world stops
// serving interrupts. Two SMCs let the normal world reconfigure it and force
// a fatal stop on devices that allow crash dumps.
#ifndef SECURE_KERNEL_WATCHDOG_H_
#define SECURE_KERNEL_WATCHDOG_H_

#include <stdint.h>

#include "secure/kernel/kernel_deps.h"

constexpr uint64_t TZBSP_WDOG_BASE = 0x004aa000;
constexpr uint64_t TZBSP_WDOG_RESET = 0x00;
constexpr uint64_t TZBSP_WDOG_CTL = 0x04;
constexpr uint64_t TZBSP_WDOG_STATUS = 0x08;
constexpr uint64_t TZBSP_WDOG_BARK_TIME = 0x0c;
constexpr uint64_t TZBSP_WDOG_BITE_TIME = 0x10;
// Bit 31 of the bark and bite registers reads 1 once a written value holds.
constexpr uint32_t TZBSP_WDOG_TIME_SYNCED = 0x80000000;

constexpr uint32_t TZBSP_WDOG_BARK_IRQ = 213;    // "SPI WDog Bark"
constexpr uint32_t TZBSP_WDOG_NS_BITE_IRQ = 61;  // "SPI WDOG NS Bite"

extern "C" {

// Ticks for a time in milliseconds: 32 per ms, at least 32, 0xfffff when
// the value needs more than 20 bits.
uint32_t tzbsp_wdog_ms_to_ticks(uint32_t ms);

int tzbsp_wdog_init(void);
void tzbsp_wdog_disable(void);
uint32_t tzbsp_wdog_count_ms(void);
int tzbsp_wdog_register_isr(uint32_t which, tzbsp_isr_fn handler, void* context);
void tzbsp_wdog_bark_target(bool remove);
void* tzbsp_wdog_bark_isr(void* context);

// SMC 0x02000107 and 0x02000108.
int tzbsp_wdog_config_smc(uint64_t disable, uint64_t* results);
int tzbsp_wdog_debug_smc(uint64_t value, uint64_t* results);

}  // extern "C"

#endif  // SECURE_KERNEL_WATCHDOG_H_
