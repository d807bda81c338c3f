// The memory controller on the host bus, over the shared device body: its
// information registers and address decoders, attached as two windows of the
// controller's block (the bus-error registers between them are other
// models'). Every simulated chip has one: soc::Reset programs the chip's RAM,
// 2 GiB on channel 0 from 0x80000000 and 4 GiB on channel 1 from
// 0x100000000, behind a two-channel controller of major version 0x21. Tests
// program other memory with Reset and Map.
#ifndef PLATFORM_SOC_BIMC_MODEL_H_
#define PLATFORM_SOC_BIMC_MODEL_H_

#include <stdint.h>

#include "platform/devices/bimc_device.h"
#include "platform/soc/soc.h"

namespace soc {

class BimcModel {
 public:
  // Attaches the windows and programs the chip's RAM.
  void Attach();
  void Reset(uint32_t channels, uint32_t major_version) {
    bimc_device_reset(&dev_, channels, major_version);
  }
  bool Map(uint32_t channel, uint32_t segment, uint64_t start, uint64_t size,
           bool subtractive = false, uint32_t interleave = BIMC_INTERLEAVE_NONE) {
    return bimc_device_map(&dev_, channel, segment, start, size, subtractive, interleave);
  }

 private:
  class Window : public Model {
   public:
    Window(bimc_device* dev, uint64_t origin) : dev_(dev), origin_(origin) {}
    uint32_t Read32(uint64_t offset) override;
    void Write32(uint64_t offset, uint32_t value) override;

   private:
    bimc_device* dev_;
    uint64_t origin_;  // the window's offset in the controller's block
  };
  bimc_device dev_ = {};
  Window info_{&dev_, kBimcDeviceInfo};
  Window decoders_{&dev_, kBimcDeviceSegments};
};

BimcModel& Bimc();

}  // namespace soc

#endif  // PLATFORM_SOC_BIMC_MODEL_H_
