// The two inline crypto engines' key-slot blocks on the host bus, over the
// shared device body. soc::Reset attaches both; tests read slots back or make
// a block refuse keys.
#ifndef PLATFORM_SOC_ICE_MODEL_H_
#define PLATFORM_SOC_ICE_MODEL_H_

#include <stdint.h>

#include "platform/devices/ice_device.h"
#include "platform/soc/soc.h"

namespace soc {

class IceModel : public Model {
 public:
  uint32_t Read32(uint64_t offset) override { return ice_device_read(&dev_, offset); }
  void Write32(uint64_t offset, uint32_t value) override { ice_device_write(&dev_, offset, value); }

  uint32_t Slot(uint32_t slot, uint64_t offset) const {
    return ice_device_read(&dev_, slot * kIceSlotStride + offset);
  }
  void SetRefuseKeys(bool refuse) { dev_.refuse_keys = refuse; }

 private:
  ice_device dev_ = {};
};

// The UFS (0) and eMMC (1) blocks soc::Reset attached.
IceModel& Ice(int which);

}  // namespace soc

#endif  // PLATFORM_SOC_ICE_MODEL_H_
