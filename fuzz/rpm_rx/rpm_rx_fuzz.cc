// The packets on the channel "rpm_requests" are written by the RPM. The
// input is one packet's bytes, delivered in a well-formed TX_DATA record to
// the request driver while two requests wait in flight for their
// acknowledgements. A packet the driver refuses ends in its fatal error (44),
// which is accepted; any other halt, the endless loop or a memory error is a
// finding, and so is a driver that afterwards counts more requests in flight
// than it sent. Only arenas back physical addresses.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "fuzz/common/fuzz_fail.h"
#include "fuzz/common/kernel_halt.h"
#include "platform/soc/rpm_peer_model.h"
#include "platform/soc/soc.h"
#include "secure/kernel/glink.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/testing/host_kernel.h"
#include "secure/kernel/xport_rpm.h"

namespace {

constexpr uint32_t kFifo = 0x400;
constexpr size_t kMaxInput = 80;  // past the driver's 64-byte packets
soc::RpmPeerModel g_peer;
xport_rpm_state* g_x = nullptr;

// A fresh link and driver; two sleep-set requests (ids 2 and 3) are held
// unacknowledged by the RPM, and the receive FIFO is empty at index 0.
bool StartDriver() {
  soc::ClearBusLog();  // the simulated bus keeps every access
  tzbsp_heap_deinit();
  glink_core_reset();
  xport_rpm_reset();
  rpm_reset();
  rpm_peer& peer = g_peer.peer();
  rpm_peer_init(&peer, g_peer.ram(), kFifo, kFifo);
  glink_core_init();
  if (xport_rpm_init() != 0) return false;
  g_x = xport_rpm_transport();
  if (g_x == nullptr) return false;
  rpm_init();
  peer.hold_acks = true;
  for (uint32_t id = 1; id <= 2; ++id) {
    const uint32_t value = id;
    const rpm_kvp kvp = {0x6e726f63, 4, &value};
    rpm_post_request(0x61706d73, id, RPM_SLEEP_SET, &kvp);
  }
  if (rpm_flush_set(RPM_SLEEP_SET) != 3 || rpm_requests_in_flight() != 2) return false;
  peer.stalled = true;
  phys_write32(g_x->rx.desc, 0);
  phys_write32(g_x->rx.desc + 4, 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  g_peer.Attach(kFifo, kFifo);
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  if (!StartDriver()) fuzz_fail("the driver did not start");
  const uint32_t n = static_cast<uint32_t>(size);
  uint8_t* fifo = static_cast<uint8_t*>(phys_ptr(g_x->rx.desc + 8, kFifo));
  const uint32_t header[4] = {XPORT_RPM_TX_DATA | kRpmPeerChannelId << 16, 0, n, 0};
  memcpy(fifo, header, sizeof(header));
  memcpy(fifo + sizeof(header), data, n);
  phys_write32(g_x->rx.desc + 4, (16 + n + 7) & ~7u);
  uint32_t code = 0;
  if (!fuzz_run_kernel([] { xport_rpm_isr(&g_x->if_); }, &code)) {
    if (code != RPM_DRVR_ERR) fuzz_fail("the kernel halted with code %u", code);
    return 0;
  }
  if (rpm_requests_in_flight() > 2) fuzz_fail("%u requests in flight", rpm_requests_in_flight());
  return 0;
}
