// glink: the kernel's channel layer for messages to the chip's other
// processors. Transports (here only the RPM's) register with the core;
// clients open named channels on a remote subsystem, send packets and get
// them back through callbacks. The core negotiates a version and feature set
// per transport, matches local and remote opens by name, keeps each
// channel's state and tells link-state listeners when a link comes up.
// Everything runs in the caller's context and nothing blocks.
#ifndef SECURE_KERNEL_GLINK_H_
#define SECURE_KERNEL_GLINK_H_

#include <stddef.h>
#include <stdint.h>

// Status codes.
enum : int {
  GLINK_STATUS_SUCCESS = 0,
  GLINK_STATUS_FAILURE = 1,
  GLINK_STATUS_INVALID_PARAM = 2,
  GLINK_STATUS_OUT_OF_RESOURCES = 4,
  GLINK_STATUS_NO_TRANSPORT = 5,
};

// Channel states and state-callback events.
enum : uint32_t {
  GLINK_LOCAL_OPENED = 1,
  GLINK_OPENED = 2,
  GLINK_REMOTE_OPENED = 3,
  GLINK_REMOTE_CLOSED = 4,
  GLINK_LOCAL_CLOSED = 5,
};
enum : uint32_t {
  GLINK_CONNECTED = 0,
  GLINK_LOCAL_DISCONNECTED = 1,
  GLINK_REMOTE_DISCONNECTED = 2
};
enum : uint32_t { GLINK_LINK_STATE_UP = 0, GLINK_LINK_STATE_DOWN = 1 };
// Transport features: bit 1, intentless.
constexpr uint32_t GLINK_FEATURE_INTENTLESS = 0x2;
constexpr uint32_t GLINK_NAME_MAX = 32;

struct glink_transport_if;
struct glink_core_transport;
struct glink_channel;
struct glink_rx_intent;
typedef glink_channel* glink_handle_type;

// Returns the packet's bytes from offset: a pointer and the contiguous length
// there (null and 0 past the end).
typedef const void* (*glink_buffer_provider)(void* iovec, size_t offset, size_t* size);

struct glink_version_entry {
  uint32_t version;
  uint32_t features;
  uint32_t (*negotiate_features)(glink_transport_if* if_ptr, const glink_version_entry* entry,
                                 uint32_t features);
};
static_assert(sizeof(glink_version_entry) == 16, "version entries are 16 bytes");

struct glink_transport_cfg {
  const char* name;
  const char* remote_ss;
  const glink_version_entry* version;
  uint32_t version_count;
  uint32_t max_cid;  // non-zero
};

// A packet being sent or delivered.
struct glink_pkt_ctx {
  const void* data;
  const void* pkt_priv;
  size_t size;
  size_t size_remaining;
  uint32_t iid;
  glink_buffer_provider vprovider;
  void* iovec;
};

// The core's callbacks, handed to the transport at registration.
struct glink_core_if {
  void (*link_up)(glink_transport_if* if_ptr);                                              // 0
  void (*rx_cmd_version)(glink_transport_if* if_ptr, uint32_t version, uint32_t features);  // 1
  void (*rx_cmd_version_ack)(glink_transport_if* if_ptr, uint32_t version, uint32_t features);
  void (*nop3)(void);
  void (*rx_cmd_ch_remote_open)(glink_transport_if* if_ptr, uint32_t rcid, const char* name,
                                uint32_t priority);                                          // 4
  void (*rx_cmd_ch_open_ack)(glink_transport_if* if_ptr, uint32_t lcid, uint32_t priority);  // 5
  void (*rx_cmd_ch_close_ack)(glink_transport_if* if_ptr, uint32_t lcid);                    // 6
  void (*rx_cmd_ch_remote_close)(glink_transport_if* if_ptr, uint32_t rcid);                 // 7
  void (*ch_state_local_trans)(glink_transport_if* if_ptr, uint32_t lcid, uint32_t state);   // 8
  void* unused9[2];
  void (*rx_put_pkt_ctx)(glink_transport_if* if_ptr, uint32_t rcid, glink_pkt_ctx* pkt);  // 11
  void* unused12[3];
  void (*rx_cmd_remote_sigs)(glink_transport_if* if_ptr, uint32_t rcid, uint32_t sigs);  // 15
  void (*nop16)(void);
};

// A transport's operations, in slot order (slots 1-7, 15 and 16 required).
struct glink_transport_if {
  glink_transport_if* next;                                                                // 0
  int (*tx_cmd_version)(glink_transport_if* if_ptr, uint32_t version, uint32_t features);  // 1
  int (*tx_cmd_version_ack)(glink_transport_if* if_ptr, uint32_t version, uint32_t features);
  uint32_t (*set_version)(glink_transport_if* if_ptr, uint32_t version, uint32_t features);  // 3
  int (*tx_cmd_ch_open)(glink_transport_if* if_ptr, uint32_t lcid, const char* name,
                        uint32_t priority);                           // 4
  int (*tx_cmd_ch_close)(glink_transport_if* if_ptr, uint32_t lcid);  // 5
  int (*tx_cmd_ch_remote_open_ack)(glink_transport_if* if_ptr, uint32_t rcid, uint32_t prio);
  int (*tx_cmd_ch_remote_close_ack)(glink_transport_if* if_ptr, uint32_t rcid);  // 7
  int (*allocate_rx_intent)(glink_transport_if* if_ptr, size_t size, glink_rx_intent* intent);
  int (*deallocate_rx_intent)(glink_transport_if* if_ptr, glink_rx_intent* intent);  // 9
  int (*tx_cmd_local_rx_intent)(glink_transport_if* if_ptr, uint32_t lcid, size_t size,
                                uint32_t liid);  // 10
  void (*tx_cmd_local_rx_done)(glink_transport_if* if_ptr, uint32_t lcid, uint32_t liid,
                               bool reuse);                                  // 11
  int (*tx)(glink_transport_if* if_ptr, uint32_t lcid, glink_pkt_ctx* pkt);  // 12
  void* unused13[2];
  int (*tx_cmd_set_sigs)(glink_transport_if* if_ptr, uint32_t lcid, uint32_t sigs);  // 15
  int (*ssr)(glink_transport_if* if_ptr);                                            // 16
  int (*poll)(glink_transport_if* if_ptr);                                           // 17
  int (*mask_rx_irq)(glink_transport_if* if_ptr, bool mask);                         // 18
  glink_core_transport* glink_core_priv;                                             // 19
  const glink_core_if* glink_core_if_ptr;                                            // 20
  uint32_t priority;                                                                 // 21
};

// A client's open request.
struct glink_open_cfg {
  const char* transport;  // optional
  const char* remote_ss;
  const char* name;
  uint32_t options;  // bit 0: the preferred transport even with a name given
  const void* priv;
  void (*notify_rx)(glink_handle_type h, const void* priv, const void* pkt_priv, const void* data,
                    size_t size);
  void (*notify_rxv)(glink_handle_type h, const void* priv, const void* pkt_priv, void* iovec,
                     size_t size, glink_buffer_provider vprovider, glink_buffer_provider pprovider);
  void (*notify_tx_done)(glink_handle_type h, const void* priv, const void* pkt_priv,
                         const void* data);
  void (*notify_state)(glink_handle_type h, const void* priv, uint32_t event);
  void* notify_rx_intent_req;
  void* notify_rx_intent;
  void* notify_rx_sigs;
  void (*notify_remote_sigs)(glink_handle_type h, const void* priv, uint32_t old_sigs,
                             uint32_t new_sigs);
  void* notify_rx_abort;
  void* notify_tx_abort;
};

struct glink_link_info {
  const char* xport;
  const char* remote_ss;
  uint32_t link_state;
};
typedef void (*glink_link_state_notif_cb)(const glink_link_info* info, void* priv);
struct glink_link_id_type {
  uint32_t version;  // 1
  const char* xport;
  const char* remote_ss;
  glink_link_state_notif_cb link_notifier;
  void* priv;
};

// A receive intent (transports that use them).
struct glink_rx_intent {
  glink_rx_intent* next;
  void* data;
  const void* pkt_priv;
  size_t size;
  size_t used;
  uint32_t iid;
  uint32_t reserved;
  void* iovec;
  glink_buffer_provider vprovider;
  glink_buffer_provider pprovider;
  void* owned;  // a buffer the core allocated
};
static_assert(sizeof(glink_rx_intent) == 80, "intents are 80 bytes");

// One transport as the core keeps it.
struct glink_mode_ops {
  bool (*accept_channel)(glink_channel* ch);
  int (*channel_init)(glink_channel* ch);
  void (*channel_cleanup)(glink_channel* ch);
  void (*deliver)(glink_channel* ch, glink_pkt_ctx* pkt);
  int (*tx_reserve)(glink_channel* ch, bool bit0);
};
struct glink_core_transport {
  char name[GLINK_NAME_MAX];
  char remote[GLINK_NAME_MAX];
  const glink_version_entry* versions;
  uint32_t version_count;
  uint32_t version_index;
  uint32_t link_state;  // 0 down, 1 negotiating, 2 up
  uint32_t features;
  uint32_t next_lcid;
  uint32_t next_iid;
  glink_channel* channels;
  glink_transport_if* if_ptr;
  glink_core_transport* next;
  uint32_t remote_index;
  const glink_mode_ops* mode;
  glink_core_if core_if;
};

struct glink_channel {
  char name[GLINK_NAME_MAX];
  uint32_t lcid;
  uint32_t rcid;
  uint32_t state;
  uint32_t local_sigs;
  uint32_t remote_sigs;
  uint32_t open_count;
  glink_core_transport* transport;
  glink_open_cfg cfg;  // the client's callbacks as copied at open
  glink_rx_intent* intents;
  glink_channel* next;
};

// Debug ring entry (48 bytes).
struct glink_debug_entry {
  const char* function;
  uint32_t site;
  uint32_t category;
  const char* channel;
  const char* xport;
  const char* remote;
  int32_t status;
  uint32_t reserved;
};
static_assert(sizeof(glink_debug_entry) == 48, "debug entries are 48 bytes");
constexpr uint32_t GLINK_DEBUG_ENTRIES = 128;
// The category of the RPM transport's own entries.
constexpr uint32_t GLINK_DEBUG_RPM_XPORT = 23;

extern "C" {

void glink_core_init(void);
int glink_core_register_transport(glink_transport_if* if_ptr, const glink_transport_cfg* cfg);
int glink_open(const glink_open_cfg* cfg, glink_handle_type* handle);
int glink_close(glink_handle_type handle);
int glink_txv(glink_handle_type handle, const void* pkt_priv, const void* data, size_t size,
              uint32_t options);
int glink_queue_rx_intent(glink_handle_type handle, const void* pkt_priv, size_t size);
int glink_rx_done(glink_handle_type handle, const void* data, bool reuse);
int glink_sigs_set(glink_handle_type handle, uint32_t sigs);
int glink_sigs_local_get(glink_handle_type handle, uint32_t* sigs);
int glink_sigs_remote_get(glink_handle_type handle, uint32_t* sigs);
int glink_poll(glink_handle_type handle);
int glink_rx_irq_mask(glink_handle_type handle, bool mask);
int glink_link_state_register(const glink_link_id_type* link_id, void** handle);
int glink_link_state_deregister(void* handle);
void glink_core_remote_restart(const char* remote_ss);

// Writes one entry into the debug ring (the core's operations and the
// transports' events); the text stands in the channel name's place.
void glink_debug_log(const char* function, uint32_t site, uint32_t category, const char* channel,
                     const char* xport, const char* remote, int32_t status);
// The debug ring and its next slot.
extern glink_debug_entry g_glink_debug_ring[GLINK_DEBUG_ENTRIES];
extern uint32_t g_glink_debug_index;
// The transports registered for a remote subsystem's name, or null.
glink_core_transport* glink_core_transports(const char* remote_ss);

// Forgets every transport, channel and listener (host tests).
void glink_core_reset(void);

}  // extern "C"

#endif  // SECURE_KERNEL_GLINK_H_
