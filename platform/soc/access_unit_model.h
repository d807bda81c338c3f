// The chip's XPU2 protection units and VMIDMT instances on the host bus,
// over the shared device body. soc::Reset attaches every unit at its base;
// tests read registers and groups back through the bus or from here.
#ifndef PLATFORM_SOC_ACCESS_UNIT_MODEL_H_
#define PLATFORM_SOC_ACCESS_UNIT_MODEL_H_

#include <stdint.h>

#include "platform/devices/access_units.h"
#include "platform/soc/soc.h"

namespace soc {

// One unit's register page on the bus.
class XpuUnitModel : public Model {
 public:
  explicit XpuUnitModel(xpu2_device* dev = nullptr) : dev_(dev) {}
  uint32_t Read32(uint64_t offset) override { return xpu2_device_read(dev_, offset); }
  void Write32(uint64_t offset, uint32_t value) override { xpu2_device_write(dev_, offset, value); }

 private:
  xpu2_device* dev_;
};

class VmidmtUnitModel : public Model {
 public:
  explicit VmidmtUnitModel(vmidmt_device* dev = nullptr) : dev_(dev) {}
  uint32_t Read32(uint64_t offset) override { return vmidmt_device_read(dev_, offset); }
  void Write32(uint64_t offset, uint32_t value) override {
    vmidmt_device_write(dev_, offset, value);
  }

 private:
  vmidmt_device* dev_;
};

// Every unit of the chip, back at power-on, and attached to the bus.
void AttachAccessUnits();
// The units' state (registers and groups).
access_units& AccessUnits();
// Makes a register of a protection unit or a VMIDMT instance hold value
// whatever is written to it.
void StickXpuRegister(uint32_t unit, uint64_t offset, uint32_t value);
void StickVmidmtRegister(uint32_t instance, uint64_t offset, uint32_t value);

}  // namespace soc

#endif  // PLATFORM_SOC_ACCESS_UNIT_MODEL_H_
