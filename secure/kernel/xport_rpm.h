// The RPM glink transport: two FIFOs in the RPM's message RAM, one per
// direction, announced by a table of contents the RPM writes. The kernel
// signals the RPM through the inter-processor interrupt register after each
// write; the RPM raises interrupt 204, whose handler is also the transport's
// poll. The transport is intentless: packets go whole into the FIFO.
#ifndef SECURE_KERNEL_XPORT_RPM_H_
#define SECURE_KERNEL_XPORT_RPM_H_

#include <stddef.h>
#include <stdint.h>

#include "secure/kernel/glink.h"

// Table of contents and FIFO ids.
constexpr uint64_t XPORT_RPM_TOC_OFFSET = 0x5f00;
constexpr uint32_t XPORT_RPM_TOC_MAGIC = 0x67727430;
constexpr uint32_t XPORT_RPM_TX_FIFO_ID = 0x747a3272;
constexpr uint32_t XPORT_RPM_RX_FIFO_ID = 0x7232747a;
constexpr uint64_t XPORT_RPM_IPC_REG = 0x09820008;
constexpr uint32_t XPORT_RPM_IRQ = 204;
constexpr uint32_t XPORT_RPM_PRIORITY = 100;

// Command ids (bits 15:0 of a record's first word).
enum : uint32_t {
  XPORT_RPM_VERSION = 0,
  XPORT_RPM_VERSION_ACK = 1,
  XPORT_RPM_OPEN = 2,
  XPORT_RPM_CLOSE = 3,
  XPORT_RPM_OPEN_ACK = 4,
  XPORT_RPM_TX_DATA = 9,
  XPORT_RPM_CLOSE_ACK = 11,
  XPORT_RPM_SIGNALS = 15,
};

// One configured transport.
struct xport_rpm_config {
  const char* remote_ss;
  uint32_t tx_fifo_id;
  uint32_t rx_fifo_id;
  uint32_t irq_value;
  uint32_t irq;
};

// A FIFO as the kernel sees it (offsets from the message RAM's base).
struct xport_rpm_fifo {
  uint64_t desc;  // physical address of {read index, write index}, data after
  uint32_t size;
};

struct xport_rpm_state {
  glink_transport_if if_;  // first: the transport is reached through it
  const xport_rpm_config* cfg;
  xport_rpm_fifo tx;
  xport_rpm_fifo rx;
  uint8_t tx_sync[16];
  uint8_t rx_sync[16];
  uint32_t pkt_start;  // the packet being delivered, in the receive FIFO
  uint32_t pkt_size;
  bool link_reset;
  bool rx_masked;
  bool in_use;
};

extern "C" {

// Sets up every configured transport and starts its link: 0, or 1 when the
// table of contents never becomes ready.
int xport_rpm_init(void);
// Writes 0 over the table of contents' magic.
void xport_rpm_reset_toc(void);
int xport_rpm_send_cmd(xport_rpm_state* x, const void* cmd, uint32_t cmd_len, const void* data,
                       uint32_t data_len);
// The interrupt handler, also the transport's poll operation.
int xport_rpm_isr(glink_transport_if* if_ptr);
// The configured transport (the RPM's), or null before start-up.
xport_rpm_state* xport_rpm_transport(void);
// Forgets the transport (host tests).
void xport_rpm_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_XPORT_RPM_H_
