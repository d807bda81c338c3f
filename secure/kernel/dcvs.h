// The DCVS advisor: the normal world describes the performance levels of a
// clock, then reports the busy time of each sampling window; the kernel
// keeps the last five reports and advises moving one level faster, staying,
// or moving one level slower.
#ifndef SECURE_KERNEL_DCVS_H_
#define SECURE_KERNEL_DCVS_H_

#include <stdint.h>

constexpr uint32_t TZBSP_DCVS_MAX_LEVELS = 10;
constexpr uint32_t TZBSP_DCVS_RING = 5;
constexpr uint32_t TZBSP_DCVS_CONFIG_SIZE = 44;
constexpr uint32_t TZBSP_DCVS_REPORT_SIZE = 12;

// The governor's state (kernel-global, one governor).
struct tzbsp_dcvs_state {
  uint32_t window[TZBSP_DCVS_RING];
  uint32_t busy[TZBSP_DCVS_RING];
  uint32_t ring_index;
  uint32_t low_load;
  uint32_t levels;
  uint32_t freq[TZBSP_DCVS_MAX_LEVELS];
  uint32_t threshold[TZBSP_DCVS_MAX_LEVELS - 1];
};

extern "C" {

extern tzbsp_dcvs_state g_tzbsp_dcvs;

// Back to the never-configured state (host tests).
void tzbsp_dcvs_reset_state(void);

// SMC 0x02000D07.
int tzbsp_dcvs_reset_smc(uint64_t* results);
// SMC 0x02000D0B (buffer, length): the length is not used.
int tzbsp_dcvs_config_smc(uint64_t buffer, uint64_t length, uint64_t* results);
// SMC 0x02000D09 (buffer).
int tzbsp_dcvs_config_smc_2(uint64_t buffer, uint64_t* results);
// SMC 0x02000D0A (level, window, busy) from the registers.
int tzbsp_dcvs_event_smc(uint64_t level, uint64_t window, uint64_t busy, uint64_t* results);
// SMC 0x02000D08 (buffer of a 12-byte report).
int tzbsp_dcvs_event_smc_1(uint64_t buffer, uint64_t* results);

}  // extern "C"

#endif  // SECURE_KERNEL_DCVS_H_
