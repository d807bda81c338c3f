/*
 * Puts the protection units' shared register bodies on the host bus through one adapter per unit,
 * with all register state in a single function-local object that bus accesses and the stick
 * helpers both reach.
 */
#include "platform/soc/access_unit_model.h"

namespace soc {

access_units& AccessUnits() {
  static access_units units;
  return units;
}

void AttachAccessUnits() {
  // Static storage keeps the adapters alive after this call; a later call reassigns the same
  // objects in place.
  static XpuUnitModel xpu[kXpu2Units];
  static VmidmtUnitModel vmidmt[kVmidmtInstances];
  access_units& units = AccessUnits();
  access_units_reset(&units);
  for (uint32_t i = 0; i < kXpu2Units; ++i) {
    xpu2_device* dev = &units.xpu[i];
    xpu[i] = XpuUnitModel(dev);
    AttachModel(dev->desc->base, xpu2_device_size(dev), &xpu[i]);
  }
  for (uint32_t i = 0; i < kVmidmtInstances; ++i) {
    vmidmt[i] = VmidmtUnitModel(&units.vmidmt[i]);
    AttachModel(kVmidmtWindow + kVmidmtStride * units.vmidmt[i].id, kVmidmtStride, &vmidmt[i]);
  }
}

void StickXpuRegister(uint32_t unit, uint64_t offset, uint32_t value) {
  xpu2_device* dev = access_units_xpu(&AccessUnits(), unit);
  // A unit number the lookup does not find is ignored silently.
  if (dev != nullptr) xpu2_device_stick(dev, offset, value);
}

void StickVmidmtRegister(uint32_t instance, uint64_t offset, uint32_t value) {
  vmidmt_device* dev = access_units_vmidmt(&AccessUnits(), instance);
  if (dev != nullptr) vmidmt_device_stick(dev, offset, value);
}

}  // namespace soc
