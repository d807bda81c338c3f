// The chip's clock controller as a device model: one freestanding body for
// the host's simulated chip and the QEMU board. It keeps no registers of its
// own; the caller's register store holds them, and after every write the
// model updates the status bits that follow it:
// - a branch control register (CBCR) reads bit 31 (clock off) set unless its
//   enable bit 0 is set or its bit in a branch vote register is;
// - a power switch (GDSC) reads bit 31 (power on) while bit 0 (collapse) is
//   clear;
// - a PLL's status reads bit 30 (locked) while its bit in the PLL vote
//   register is set;
// - a clock domain's command register (and the fuse clock's) clears its
//   update bit 0 at once.
// A register marked stuck keeps its status bits as they are (a clock that
// never reports on).
#ifndef PLATFORM_DEVICES_CLOCK_DEVICE_H_
#define PLATFORM_DEVICES_CLOCK_DEVICE_H_

#include <stdint.h>

constexpr uint64_t kClockDeviceBase = 0x00300000;
constexpr uint64_t kClockDeviceSize = 0x000a0000;

struct clock_device_store {
  uint32_t (*read)(void* ctx, uint64_t pa);
  void (*write)(void* ctx, uint64_t pa, uint32_t value);
  void* ctx;
};

struct clock_device {
  clock_device_store store;
  uint64_t stuck[8];
  uint32_t stuck_count;
};

extern "C" {

// A write of value to pa (inside the block): stored, then the status bits
// that follow it updated.
void clock_device_write(clock_device* dev, uint64_t pa, uint32_t value);
void clock_device_stick(clock_device* dev, uint64_t pa);

}  // extern "C"

#endif  // PLATFORM_DEVICES_CLOCK_DEVICE_H_
