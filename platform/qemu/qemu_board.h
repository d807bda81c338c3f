// What the board's register model offers the test image beside the seams.
#ifndef PLATFORM_QEMU_QEMU_BOARD_H_
#define PLATFORM_QEMU_QEMU_BOARD_H_

#include <stdint.h>

extern "C" {

// The board never restarts from a debug reset, so the debug-reset status
// bits (bits 3-0 of 0x36101c, cleared by writing ones, as the system debug
// start-up does) read 0; this sets them as such a reset would.
void tzbsp_qemu_debug_reset_status(uint32_t bits);

// The memory controller at power-on as the boot chain leaves it: two
// channels, [ddr_base, ddr_base + ddr_size) one segment of channel 0.
void tzbsp_qemu_bimc_presets(uint64_t ddr_base, uint64_t ddr_size);

}  // extern "C"

#endif  // PLATFORM_QEMU_QEMU_BOARD_H_
