// The board's stand-in for the chip's CPU power controllers and sleep
// sequencers, which the virt board lacks. The kernel's PSCI code drives them
// through hwio as on the chip; this model turns what it writes into what the
// board can do: a CPU is powered up by releasing it from the holding pen
// into the monitor's warm entry, and a CPU whose sequencer is set to cut its
// power goes back to the pen at its next wait for interrupt.
#ifndef PLATFORM_QEMU_QEMU_PSCI_H_
#define PLATFORM_QEMU_QEMU_PSCI_H_

#include <stdint.h>

extern "C" {

// Registers of the power-controller region (0x9800000-0x9bfffff) that the
// model answers itself; false leaves the access to the register store.
bool tzbsp_qemu_power_read(uint64_t pa, uint32_t* value);
bool tzbsp_qemu_power_write(uint64_t pa, uint32_t value);

// A software interrupt written to the distributor by CPU `sender`: every
// target whose power the model cut powers up again (the chip's wake-up on
// an interrupt for a collapsed CPU).
void tzbsp_qemu_power_sgi(uint32_t sgir, uint32_t sender);

// Wait for interrupt. At EL1, on a CPU whose sequencer is set to a mode
// that cuts its power, the CPU powers down instead (monitor service
// TZBSP_MON_BOARD_POWER_OFF); otherwise a plain WFI.
void tzbsp_qemu_wfi(void);

// The monitor's end of that service is tzbsp_mon_target_cpu_off
// (secure/monitor/monitor.h), which this model defines.

// The holding pen (pen.S): waits for this CPU's mailbox and jumps there.
[[noreturn]] void tzbsp_qemu_pen(void);

}  // extern "C"

#endif  // PLATFORM_QEMU_QEMU_PSCI_H_
