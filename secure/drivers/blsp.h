// Ownership of the serial engines: which side may use each KWP (SPI/I2C)
// and UART core of the two BLSP blocks and of the sensor block (SSC), its
// GPIOs and its two BAM pipes. Start-up programs the cores' access control
// from the "BLSP_GLOBAL_PROP" configuration and the cores' own devices in
// blob 1; the sensor block's cores are programmed only after a power
// collapse; trusted applications take and give back cores by system call.
//
// Device index: 0-5 BLSP1 cores, 6-11 BLSP2 cores, 12-14 SSC cores; block =
// index / 6 + 1, core = index % 6. The system call numbers KWP cores 0-14
// and UART cores 15-29.
//
// Access entry: 0xff empty slot; 1 the secure side (lock mode 8); 0xf
// reserved for good (mode 4); any other value open to the normal world
// (mode 0x10).
#ifndef SECURE_DRIVERS_BLSP_H_
#define SECURE_DRIVERS_BLSP_H_

#include <stdint.h>

#include "secure/kernel/devcfg.h"

// The ownership configuration, each field the property of that name of
// "BLSP_GLOBAL_PROP" (0 when absent).
struct tzbsp_blsp_config {
  uint32_t blsp1_kwp_rg;   // "PERIPH_BLSP1KWP_RG_INDEX_START"
  uint32_t blsp2_kwp_rg;   // "PERIPH_BLSP2KWP_RG_INDEX_START"
  uint32_t blsp1_uart_rg;  // "PERIPH_BLSP1UART_RG_INDEX_START"
  uint32_t blsp2_uart_rg;  // "PERIPH_BLSP2UART_RG_INDEX_START"
  uint32_t ssc_kwp_rg;     // "SSC_BLSPKWP_RG_INDEX_START"
  uint32_t ssc_uart_rg;    // "SSC_BLSPUART_RG_INDEX_START"
  uint32_t gpio_rg;        // "PERIPH_GPIO_RG_INDEX_START"
  uint32_t blocks;         // "NUM_PERIPH_BLSP_CORES"
  uint32_t cores;          // "NUM_BLSP_MINICORES"
  uint32_t ssc_cores;      // "NUM_SSC_MINICORES"
  uint32_t blsp1_bam;      // "PERIPH_SS_BLSP1_BLSP_BAM BASE"
  uint32_t blsp2_bam;      // "PERIPH_SS_BLSP2_BLSP_BAM BASE"
  uint32_t ssc_bam;        // "SSC_BLSP_BLSP_BAM BASE"
  uint32_t blsp1_sid;      // "PERIPH_SS_BLSP1_BAMPIPE_SID_INDEX_START"
  uint32_t blsp2_sid;      // "PERIPH_SS_BLSP2_BAMPIPE_SID_INDEX_START"
  uint32_t ssc_sid;        // "SSC_BLSP_BAMPIPE_SID_INDEX_START"
};

constexpr uint32_t TZBSP_BLSP_DEVICES = 15;
// Access-control units of the blocks and of the GPIO block.
constexpr uint32_t TZBSP_BLSP1_XPU = 0x2d;
constexpr uint32_t TZBSP_BLSP2_XPU = 0x2e;
constexpr uint32_t TZBSP_SSC_XPU = 0x73;
constexpr uint32_t TZBSP_GPIO_XPU = 0x40;

extern "C" {

extern tzbsp_blsp_config g_tzbsp_blsp_cfg;
// Per core (KWP 0-14, then UART 0-14): bit 0 set when its configuration
// reserved it; such a core is no longer taken or released.
extern uint32_t g_tzbsp_blsp_reserved[2 * TZBSP_BLSP_DEVICES];

// Start-up: 0, 0x13 without "BLSP_GLOBAL_PROP", or the first failing core's
// result.
int tzbsp_blsp_init(void);
// After a power collapse: the sensor block's cores again; 0, 3 when its
// resource groups are not configured, or the last failure.
int tzbsp_blsp_restore_locks(void);
// System call -0x7a: a trusted application takes (entry 1) or gives back a
// core with its GPIOs and pipes; 0, 4 for an index above 29 or a reserved
// core, 0x13 when the core's device is absent, or the failing lock's result.
int tzbsp_app_kwp_gpio_lock(uint32_t index, uint32_t entry);
int tzbsp_kwp_lock(uint32_t block, uint32_t core, uint32_t kind, uint32_t mode);
int tzbsp_gpio_lock(uint32_t block, uint32_t gpio, uint32_t mode);
int tzbsp_blsp_apply_access_list(uint32_t index, const tzbsp_devcfg_handle* handle, uint32_t kind);
int tzbsp_kwp_bam_lock(uint32_t block, uint32_t core, uint32_t kind, uint32_t entry);
// SMC 0x02000403: answers 0 and touches nothing.
int tzbsp_smc_success_stub(uint64_t a, uint64_t b, uint64_t* results);

// The lock mode of an access entry.
uint32_t tzbsp_blsp_lock_mode(uint32_t entry);
// Host tests' power-on.
void tzbsp_blsp_reset(void);

}  // extern "C"

#endif  // SECURE_DRIVERS_BLSP_H_
