// The RPM processor on the host: the shared peer body over the message-RAM
// arena, run when the kernel writes the inter-processor interrupt register.
// Tests set the peer's behaviour, read what it received, and may act for it
// from another host thread (the RPM runs beside the kernel's CPU) under
// Lock().
#ifndef PLATFORM_SOC_RPM_PEER_MODEL_H_
#define PLATFORM_SOC_RPM_PEER_MODEL_H_

#include <stdint.h>

#include <mutex>

#include "platform/devices/rpm_peer.h"
#include "platform/soc/soc.h"

namespace soc {

class RpmPeerModel : public Model {
 public:
  // Maps the message RAM, lays the peer's table of contents out and puts
  // the interrupt register on the bus.
  void Attach(uint32_t tx_size = 0, uint32_t rx_size = 0);
  uint32_t Read32(uint64_t offset) override;
  void Write32(uint64_t offset, uint32_t value) override;
  rpm_peer& peer() { return peer_; }
  std::mutex& Lock() { return mu_; }
  uint8_t* ram() { return ram_; }

 private:
  rpm_peer peer_ = {};
  uint8_t* ram_ = nullptr;
  std::mutex mu_;
};

}  // namespace soc

#endif  // PLATFORM_SOC_RPM_PEER_MODEL_H_
