// The RPM processor's side of the glink link, as a device model over the
// message RAM: one freestanding body for the host's simulated chip and the
// QEMU board. It writes the table of contents with one FIFO per direction,
// answers VERSION with VERSION_ACK and a channel OPEN with OPEN_ACK and an
// OPEN of its own, acknowledges each request message at once, later (held)
// or in any order, and can drop or corrupt an acknowledgement. The kernel's
// write of the interrupt register runs rpm_peer_kick; whatever the peer
// writes back is announced through the raise callback (interrupt 204).
#ifndef PLATFORM_DEVICES_RPM_PEER_H_
#define PLATFORM_DEVICES_RPM_PEER_H_

#include <stdint.h>

// The peer's layout of the message RAM (offsets from its base).
constexpr uint32_t kRpmPeerTocOffset = 0x5f00;
constexpr uint32_t kRpmPeerTocMagic = 0x67727430;
constexpr uint32_t kRpmPeerKernelTxId = 0x747a3272;  // kernel to RPM
constexpr uint32_t kRpmPeerKernelRxId = 0x7232747a;  // RPM to kernel
constexpr uint32_t kRpmPeerTxDesc = 0x1000;
constexpr uint32_t kRpmPeerRxDesc = 0x3000;
constexpr uint32_t kRpmPeerMaxFifo = 0x1ff8;
// The peer's own channel id for the channel the kernel opens.
constexpr uint32_t kRpmPeerChannelId = 7;

// One request message as the peer received it.
struct rpm_peer_request {
  uint32_t service;
  uint32_t msg_id;
  uint32_t set;
  uint32_t type;
  uint32_t id;
  uint32_t data_len;
  uint32_t key;    // the first pair's key
  uint32_t value;  // and its first value word
  uint32_t pairs;
};

struct rpm_peer {
  uint8_t* ram;
  uint32_t tx_size;  // the kernel's transmit FIFO (the peer reads it)
  uint32_t rx_size;  // the kernel's receive FIFO (the peer writes it)
  // Protocol state.
  uint32_t seen[16];  // records received per command id
  uint32_t kernel_lcid;
  char channel[33];
  bool channel_acked;
  uint32_t kernel_sigs;
  uint32_t bad_records;
  // Requests received (the last 64).
  rpm_peer_request requests[64];
  uint32_t request_count;
  // Behaviour.
  bool answer_opens;              // default true
  bool answer_closes;             // CLOSE_ACK for the kernel's CLOSE (default true)
  bool hold_acks;                 // keep acknowledgements until rpm_peer_ack
  bool stalled;                   // reads nothing (the kernel's FIFO fills up)
  uint32_t drop_acks;             // the next n requests are never acknowledged
  uint32_t corrupt_acks;          // the next n acknowledgements name an id never sent
  uint32_t version_ack_features;  // features of the first VERSION_ACK
  uint32_t held[16];
  uint32_t held_count;
  uint32_t kicks;
  uint32_t raised;
  void (*raise)(void* ctx);
  void* raise_ctx;
};

extern "C" {

// Lays the table of contents and both FIFOs out in ram (the message RAM);
// sizes are multiples of 8 up to kRpmPeerMaxFifo (0: 0x400).
void rpm_peer_init(rpm_peer* peer, uint8_t* ram, uint32_t tx_size, uint32_t rx_size);
// The kernel wrote the interrupt register: reads and answers its records.
void rpm_peer_kick(rpm_peer* peer);
// Writes an acknowledgement of msg_id on the kernel's channel; false when
// the FIFO has no room.
bool rpm_peer_ack(rpm_peer* peer, uint32_t msg_id);
// Sends the held acknowledgements in the order given by ids (all of them in
// arrival order when ids is null).
void rpm_peer_release(rpm_peer* peer, const uint32_t* ids, uint32_t count);
// Writes one raw record (first word, then body bytes) into the kernel's
// receive FIFO; false when it has no room.
bool rpm_peer_send(rpm_peer* peer, uint32_t word, const void* body, uint32_t body_len);

}  // extern "C"

#endif  // PLATFORM_DEVICES_RPM_PEER_H_
