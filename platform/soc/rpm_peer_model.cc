#include "platform/soc/rpm_peer_model.h"

#include "secure/kernel/target_layout.h"

namespace soc {

void RpmPeerModel::Attach(uint32_t tx_size, uint32_t rx_size) {
  ram_ =
      static_cast<uint8_t*>(MapArena(tzbsp_layout::kRpmMsgRamBase, tzbsp_layout::kRpmMsgRamSize));
  rpm_peer_init(&peer_, ram_, tx_size, rx_size);
  // The interrupt register's page (0x09820008 is its word).
  AttachModel(0x09820000, 0x1000, this);
}

uint32_t RpmPeerModel::Read32(uint64_t offset) {
  (void)offset;
  return 0;
}

void RpmPeerModel::Write32(uint64_t offset, uint32_t value) {
  if (offset != 8 || value == 0) return;
  std::lock_guard<std::mutex> l(mu_);
  rpm_peer_kick(&peer_);
}

}  // namespace soc
