// The records in the RPM-to-kernel FIFO are written by the RPM. The input is
// the FIFO's write index (first 4 bytes) and its data (the rest); the
// transport's receive path and the glink core run over them on a link that
// is up with one open channel. A malformed record stops the kernel in its
// endless loop, which is accepted; any other halt or memory error is a
// finding. Only arenas back physical addresses, and a delivered packet is
// read through its buffer provider as a client would.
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
#include "secure/kernel/testing/host_kernel.h"
#include "secure/kernel/xport_rpm.h"

namespace {

constexpr uint32_t kFifo = 0x400;
soc::RpmPeerModel g_peer;
xport_rpm_state* g_x = nullptr;
glink_handle_type g_channel = nullptr;
uint8_t g_sink;

void OnState(glink_handle_type, const void*, uint32_t) {}
void OnRxv(glink_handle_type, const void*, const void*, void* iovec, size_t size,
           glink_buffer_provider vprovider, glink_buffer_provider) {
  for (size_t off = 0; off < size;) {
    size_t n = 0;
    const uint8_t* p = static_cast<const uint8_t*>(vprovider(iovec, off, &n));
    if (p == nullptr || n == 0) fuzz_fail("packet of %zu bytes ends at %zu", size, off);
    for (size_t i = 0; i < n; ++i) g_sink ^= p[i];
    off += n;
  }
}

// A fresh link with the channel open, the receive FIFO empty.
bool StartLink() {
  soc::ClearBusLog();  // the simulated bus keeps every access
  tzbsp_heap_deinit();
  glink_core_reset();
  xport_rpm_reset();
  rpm_peer_init(&g_peer.peer(), g_peer.ram(), kFifo, kFifo);
  glink_core_init();
  if (xport_rpm_init() != 0) return false;
  g_x = xport_rpm_transport();
  glink_open_cfg cfg = {};
  cfg.remote_ss = "rpm";
  cfg.name = "rpm_requests";
  cfg.notify_rxv = OnRxv;
  cfg.notify_state = OnState;
  if (g_x == nullptr || glink_open(&cfg, &g_channel) != 0) return false;
  xport_rpm_isr(&g_x->if_);
  g_peer.peer().stalled = true;  // the kernel's answers pile up unread
  return g_channel->state == GLINK_OPENED;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tzbsp_host_kernel_reset();
  g_peer.Attach(kFifo, kFifo);
  soc::SetHostMemoryOutsideArenas(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Each input runs on a fresh link: a malformed record may leave the core
  // half way through a change.
  if (!StartLink()) fuzz_fail("the link did not come up");
  uint32_t w;
  memcpy(&w, data, 4);
  const size_t body = size - 4 < kFifo ? size - 4 : kFifo;
  uint8_t* fifo = static_cast<uint8_t*>(phys_ptr(g_x->rx.desc, 8 + kFifo));
  memset(fifo, 0, 8 + kFifo);
  memcpy(fifo + 8, data + 4, body);
  memcpy(fifo + 4, &w, 4);
  uint32_t code = 0;
  if (!fuzz_run_kernel([] { xport_rpm_isr(&g_x->if_); }, &code) && code != kFuzzKernelSpin) {
    fuzz_fail("the kernel halted with code %u", code);
  }
  return 0;
}
