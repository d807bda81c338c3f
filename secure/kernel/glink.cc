// The glink core. Protocol inconsistencies reported by a transport (an
// unknown channel id, a remote open that cannot be recorded, a version table
// run out, a transport that is not intentless) stop the kernel: they mean
// the other processor and this kernel no longer agree on the link.
#include "secure/kernel/glink.h"

#include <string.h>

#include "secure/kernel/devcfg.h"
#include "secure/kernel/kernel_deps.h"
#include "secure/monitor/mon_lib.h"

extern "C" {
glink_debug_entry g_glink_debug_ring[GLINK_DEBUG_ENTRIES];
uint32_t g_glink_debug_index;
}

namespace {

constexpr const char* kRemotes[] = {"apss", "mpss", "lpass", "dsps", "wcnss", "rpm"};
constexpr uint32_t kRemoteCount = 6;
constexpr uint32_t kPreferredPriorityLimit = 300;

enum : uint32_t {
  kCatRegister = 1,
  kCatOpen = 2,
  kCatClose = 3,
  kCatTx = 4,
  kCatQueueIntent = 5,
  kCatRxDone = 6,
  kCatLinkUp = 7,
  kCatRemoteOpen = 9,
  kCatOpenAck = 10,
  kCatCloseAck = 11,
  kCatRemoteClose = 12,
  kCatLocalState = 13,
  kCatDeliver = 18,
  kCatSetSigs = 20,
  kCatLocalSigs = 21,
  kCatRemoteSigs = 22,
};

struct listener {
  glink_link_id_type id;
  listener* next;
};

glink_core_transport* g_transports[kRemoteCount];
listener* g_listeners;
uint8_t g_sync[2][16];

void debug(const char* fn, uint32_t site, uint32_t category, const glink_channel* ch,
           const glink_core_transport* t, int status) {
  glink_debug_log(fn, site, category, ch ? ch->name : nullptr, t ? t->name : nullptr,
                  t ? t->remote : nullptr, status);
}

[[noreturn]] void protocol_error(const char* fn, uint32_t site) {
  debug(fn, site, 0, nullptr, nullptr, -1);
  tzbsp_loop_forever();
}

uint32_t remote_index(const char* name) {
  if (name == nullptr) return kRemoteCount;
  for (uint32_t i = 0; i < kRemoteCount; ++i) {
    if (strcmp(kRemotes[i], name) == 0) return i;
  }
  return kRemoteCount;
}

void copy_name(char (&dst)[GLINK_NAME_MAX], const char* src) {
  size_t n = strnlen(src, GLINK_NAME_MAX - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

glink_core_transport* core_of(glink_transport_if* if_ptr) { return if_ptr->glink_core_priv; }

glink_channel* by_lcid(glink_core_transport* t, uint32_t lcid) {
  for (glink_channel* c = t->channels; c != nullptr; c = c->next) {
    if (c->lcid == lcid) return c;
  }
  return nullptr;
}
glink_channel* by_rcid(glink_core_transport* t, uint32_t rcid) {
  for (glink_channel* c = t->channels; c != nullptr; c = c->next) {
    if (c->rcid == rcid && (c->state == GLINK_OPENED || c->state == GLINK_REMOTE_OPENED ||
                            c->state == GLINK_LOCAL_CLOSED)) {
      return c;
    }
  }
  return nullptr;
}
glink_channel* by_name(glink_core_transport* t, const char* name) {
  for (glink_channel* c = t->channels; c != nullptr; c = c->next) {
    if (strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

void unlink(glink_channel* ch) {
  glink_channel** at = &ch->transport->channels;
  while (*at != nullptr && *at != ch) at = &(*at)->next;
  if (*at == ch) *at = ch->next;
}

void append(glink_channel* ch) {
  glink_channel** at = &ch->transport->channels;
  while (*at != nullptr) at = &(*at)->next;
  ch->next = nullptr;
  *at = ch;
}

// The lcid goes back when it was the last one issued.
void give_back_lcid(glink_channel* ch) {
  if (ch->lcid + 1 == ch->transport->next_lcid) --ch->transport->next_lcid;
}

void state_event(glink_channel* ch, uint32_t event) {
  if (ch->cfg.notify_state) ch->cfg.notify_state(ch, ch->cfg.priv, event);
}

void notify_listeners(glink_core_transport* t, uint32_t state, const listener* only) {
  for (const listener* l = g_listeners; l != nullptr; l = l->next) {
    if (only != nullptr && l != only) continue;
    if (l->id.remote_ss != nullptr && strcmp(l->id.remote_ss, t->remote) != 0) continue;
    if (l->id.xport != nullptr && strcmp(l->id.xport, t->name) != 0) continue;
    const glink_link_info info = {t->name, t->remote, state};
    l->id.link_notifier(&info, l->id.priv);
  }
}

// Intentless operation: packets go whole to the vector receive callback.
bool intentless_accept(glink_channel* ch) { return ch->cfg.notify_rxv != nullptr; }
int intentless_nothing(glink_channel*) { return 0; }
void intentless_release(glink_channel*) {}
void intentless_deliver(glink_channel* ch, glink_pkt_ctx* pkt) {
  if (ch->cfg.notify_rxv == nullptr) return;
  ch->cfg.notify_rxv(ch, ch->cfg.priv, nullptr, pkt->iovec, pkt->size, pkt->vprovider, nullptr);
}
int intentless_reserve(glink_channel*, bool) { return 0; }
constexpr glink_mode_ops kIntentless = {intentless_accept, intentless_nothing, intentless_release,
                                        intentless_deliver, intentless_reserve};

// Version negotiation.
const glink_version_entry& current(glink_core_transport* t) {
  return t->versions[t->version_index];
}

void complete_negotiation(glink_transport_if* if_ptr, uint32_t version, uint32_t features) {
  glink_core_transport* t = core_of(if_ptr);
  if (t->link_state == 2) return;
  t->features = if_ptr->set_version(if_ptr, version, features);
  if ((t->features & GLINK_FEATURE_INTENTLESS) == 0) protocol_error("glink_link_up", 4);
  t->mode = &kIntentless;
  t->link_state = 2;
  debug("glink_link_up", 2, kCatLinkUp, nullptr, t, 0);
  notify_listeners(t, GLINK_LINK_STATE_UP, nullptr);
}

void glink_link_up(glink_transport_if* if_ptr) {
  glink_core_transport* t = core_of(if_ptr);
  t->link_state = 1;
  debug("glink_link_up", 1, kCatLinkUp, nullptr, t, 0);
  if_ptr->tx_cmd_version(if_ptr, current(t).version, current(t).features);
  while (t->link_state != 2) {
    if (if_ptr->poll == nullptr) protocol_error("glink_link_up", 3);
    if_ptr->poll(if_ptr);
  }
}

void rx_cmd_version(glink_transport_if* if_ptr, uint32_t version, uint32_t features) {
  glink_core_transport* t = core_of(if_ptr);
  const glink_version_entry& e = current(t);
  if (version != e.version) {
    if_ptr->tx_cmd_version_ack(if_ptr, e.version, e.features);
    return;
  }
  uint32_t g = e.negotiate_features(if_ptr, &e, features);
  if (g != features) {
    if_ptr->tx_cmd_version_ack(if_ptr, version, g);
    return;
  }
  if_ptr->tx_cmd_version_ack(if_ptr, version, features);
  complete_negotiation(if_ptr, version, features);
}

void rx_cmd_version_ack(glink_transport_if* if_ptr, uint32_t version, uint32_t features) {
  glink_core_transport* t = core_of(if_ptr);
  if (version != current(t).version) {
    while (current(t).version > version) {
      if (t->version_index == 0) protocol_error("glink_rx_cmd_version_ack", 1);
      --t->version_index;
    }
    if_ptr->tx_cmd_version(if_ptr, current(t).version, current(t).features);
    return;
  }
  const glink_version_entry& e = current(t);
  uint32_t g = e.negotiate_features(if_ptr, &e, features);
  if (g != features) {
    if_ptr->tx_cmd_version(if_ptr, version, g);
    return;
  }
  complete_negotiation(if_ptr, version, features);
}

void nop(void) {}

// Matching a local or remote open with a channel of the same name.
int glink_core_open_channel(glink_core_transport* t, glink_channel* ch, bool remote,
                            uint32_t priority) {
  glink_transport_if* x = t->if_ptr;
  glink_channel* existing = by_name(t, ch->name);
  if (existing != nullptr) {
    ++existing->open_count;
    int rc = 0;
    if (!remote && existing->state == GLINK_REMOTE_OPENED) {
      // An OPEN that cannot be sent leaves the remote's record as it was.
      const glink_open_cfg before = existing->cfg;
      existing->cfg = ch->cfg;
      rc = x->tx_cmd_ch_open(x, existing->lcid, existing->name, priority);
      if (rc != 0) {
        existing->cfg = before;
        --existing->open_count;
      }
    } else if (remote && existing->state == GLINK_LOCAL_OPENED) {
      existing->rcid = ch->rcid;
      t->mode->channel_init(existing);
      rc = x->tx_cmd_ch_remote_open_ack(x, existing->rcid, priority);
      existing->state = GLINK_OPENED;
      state_event(existing, GLINK_CONNECTED);
    } else {
      protocol_error("glink_core_open_channel", 1);
    }
    tzbsp_free(ch);
    return rc;
  }
  ch->transport = t;
  ch->state = remote ? GLINK_REMOTE_OPENED : GLINK_LOCAL_OPENED;
  ch->lcid = t->next_lcid++;
  ch->open_count = 1;
  append(ch);
  int rc;
  if (remote) {
    t->mode->channel_init(ch);
    rc = x->tx_cmd_ch_remote_open_ack(x, ch->rcid, priority);
  } else {
    rc = x->tx_cmd_ch_open(x, ch->lcid, ch->name, priority);
  }
  if (rc != 0) {
    give_back_lcid(ch);
    unlink(ch);
    t->mode->channel_cleanup(ch);
    tzbsp_free(ch);
  }
  return rc;
}

void glink_rx_cmd_ch_remote_open(glink_transport_if* if_ptr, uint32_t rcid, const char* name,
                                 uint32_t priority) {
  glink_core_transport* t = core_of(if_ptr);
  auto* ch = static_cast<glink_channel*>(tzbsp_malloc(sizeof(glink_channel)));
  if (ch == nullptr || name == nullptr) protocol_error("glink_rx_cmd_ch_remote_open", 1);
  memset(ch, 0, sizeof(*ch));
  copy_name(ch->name, name);
  ch->rcid = rcid;
  debug("glink_rx_cmd_ch_remote_open", 2, kCatRemoteOpen, ch, t, 0);
  if (glink_core_open_channel(t, ch, true, priority) != 0)
    protocol_error("glink_rx_cmd_ch_remote_open", 3);
}

void glink_rx_cmd_ch_open_ack(glink_transport_if* if_ptr, uint32_t lcid, uint32_t priority) {
  (void)priority;
  glink_core_transport* t = core_of(if_ptr);
  glink_channel* ch = by_lcid(t, lcid);
  if (ch == nullptr) protocol_error("glink_rx_cmd_ch_open_ack", 1);
  debug("glink_rx_cmd_ch_open_ack", 2, kCatOpenAck, ch, t, 0);
  if (ch->open_count == 2) {
    ch->state = GLINK_OPENED;
    state_event(ch, GLINK_CONNECTED);
  }
}

void glink_rx_cmd_ch_close_ack(glink_transport_if* if_ptr, uint32_t lcid) {
  glink_core_transport* t = core_of(if_ptr);
  glink_channel* ch = by_lcid(t, lcid);
  if (ch == nullptr) protocol_error("glink_rx_cmd_ch_close_ack", 1);
  debug("glink_rx_cmd_ch_close_ack", 2, kCatCloseAck, ch, t, 0);
  if (ch->open_count > 0) --ch->open_count;
  switch (ch->state) {
    case GLINK_LOCAL_OPENED:
    case GLINK_REMOTE_OPENED:
    case GLINK_REMOTE_CLOSED:
      if (ch->open_count == 0) {
        t->mode->channel_cleanup(ch);
        give_back_lcid(ch);
        unlink(ch);
        state_event(ch, GLINK_LOCAL_DISCONNECTED);
        tzbsp_free(ch);
      }
      break;
    case GLINK_OPENED:
      ch->state = GLINK_LOCAL_CLOSED;
      break;
    default:
      protocol_error("glink_rx_cmd_ch_close_ack", 2);
  }
}

void glink_rx_cmd_ch_remote_close(glink_transport_if* if_ptr, uint32_t rcid) {
  glink_core_transport* t = core_of(if_ptr);
  glink_channel* ch = by_rcid(t, rcid);
  if (ch == nullptr) protocol_error("glink_rx_cmd_ch_remote_close", 1);
  debug("glink_rx_cmd_ch_remote_close", 2, kCatRemoteClose, ch, t, 0);
  if (ch->open_count > 0) --ch->open_count;
  if (ch->state == GLINK_LOCAL_CLOSED || ch->state == GLINK_REMOTE_OPENED) {
    t->mode->channel_cleanup(ch);
    if_ptr->tx_cmd_ch_remote_close_ack(if_ptr, rcid);
    if (ch->open_count == 0) {
      give_back_lcid(ch);
      unlink(ch);
      tzbsp_free(ch);
    }
  } else if (ch->state == GLINK_OPENED) {
    ch->state = GLINK_REMOTE_CLOSED;
    state_event(ch, GLINK_REMOTE_DISCONNECTED);
    if_ptr->tx_cmd_ch_remote_close_ack(if_ptr, rcid);
    t->mode->channel_cleanup(ch);
  } else {
    protocol_error("glink_rx_cmd_ch_remote_close", 2);
  }
}

void glink_ch_state_local_trans(glink_transport_if* if_ptr, uint32_t lcid, uint32_t state) {
  glink_core_transport* t = core_of(if_ptr);
  glink_channel* ch = by_lcid(t, lcid);
  if (ch == nullptr) protocol_error("glink_ch_state_local_trans", 1);
  debug("glink_ch_state_local_trans", 2, kCatLocalState, ch, t, 0);
  ch->state = state;
}

void glink_rx_put_pkt_ctx(glink_transport_if* if_ptr, uint32_t rcid, glink_pkt_ctx* pkt) {
  glink_core_transport* t = core_of(if_ptr);
  glink_channel* ch = by_rcid(t, rcid);
  if (ch == nullptr || pkt == nullptr) protocol_error("glink_rx_put_pkt_ctx", 1);
  debug("glink_rx_put_pkt_ctx", pkt->iid, kCatDeliver, ch, t, 0);
  t->mode->deliver(ch, pkt);
}

void rx_cmd_remote_sigs(glink_transport_if* if_ptr, uint32_t rcid, uint32_t sigs) {
  glink_core_transport* t = core_of(if_ptr);
  glink_channel* ch = by_rcid(t, rcid);
  if (ch == nullptr) protocol_error("glink_rx_cmd_remote_sigs", 1);
  uint32_t old = ch->remote_sigs;
  ch->remote_sigs = sigs;
  if (ch->cfg.notify_remote_sigs) ch->cfg.notify_remote_sigs(ch, ch->cfg.priv, old, sigs);
}

void remote_sigs_nop(glink_handle_type, const void*, uint32_t, uint32_t) {}

// The transport a local open goes to: the link-up transport of the remote
// with the lowest priority value below the limit, else the first one.
glink_core_transport* preferred(uint32_t remote) {
  glink_core_transport* best = nullptr;
  for (glink_core_transport* t = g_transports[remote]; t != nullptr; t = t->next) {
    if (t->link_state != 2 || t->if_ptr->priority >= kPreferredPriorityLimit) continue;
    if (best == nullptr || t->if_ptr->priority < best->if_ptr->priority) best = t;
  }
  return best != nullptr ? best : g_transports[remote];
}

bool usable(glink_handle_type h) { return h != nullptr && h->transport != nullptr; }

// The linear buffer provider of a packet being sent.
const void* linear_provider(void* iovec, size_t offset, size_t* size) {
  const glink_pkt_ctx* pkt = static_cast<const glink_pkt_ctx*>(iovec);
  if (offset >= pkt->size) {
    *size = 0;
    return nullptr;
  }
  *size = pkt->size - offset;
  return static_cast<const uint8_t*>(pkt->data) + offset;
}

}  // namespace

extern "C" {

void glink_debug_log(const char* function, uint32_t site, uint32_t category, const char* channel,
                     const char* xport, const char* remote, int32_t status) {
  glink_debug_entry& e = g_glink_debug_ring[g_glink_debug_index % GLINK_DEBUG_ENTRIES];
  e = {function, site, category, channel, xport, remote, status, 0};
  g_glink_debug_index = (g_glink_debug_index + 1) % GLINK_DEBUG_ENTRIES;
}

void glink_core_reset(void) {
  for (glink_core_transport*& head : g_transports) head = nullptr;
  g_listeners = nullptr;
  memset(g_glink_debug_ring, 0, sizeof(g_glink_debug_ring));
  g_glink_debug_index = 0;
}

void glink_core_init(void) {
  tzbsp_os_sync_create(g_sync[0]);
  tzbsp_os_sync_create(g_sync[1]);
  for (glink_core_transport*& head : g_transports) head = nullptr;
  g_listeners = nullptr;
}

glink_core_transport* glink_core_transports(const char* remote_ss) {
  uint32_t r = remote_index(remote_ss);
  return r < kRemoteCount ? g_transports[r] : nullptr;
}

int glink_core_register_transport(glink_transport_if* if_ptr, const glink_transport_cfg* cfg) {
  if (if_ptr == nullptr || cfg == nullptr || cfg->name == nullptr || cfg->remote_ss == nullptr ||
      cfg->version == nullptr || cfg->version_count == 0 || cfg->max_cid == 0 ||
      if_ptr->tx_cmd_version == nullptr || if_ptr->tx_cmd_version_ack == nullptr ||
      if_ptr->set_version == nullptr || if_ptr->tx_cmd_ch_open == nullptr ||
      if_ptr->tx_cmd_ch_close == nullptr || if_ptr->tx_cmd_ch_remote_open_ack == nullptr ||
      if_ptr->tx_cmd_ch_remote_close_ack == nullptr || if_ptr->tx_cmd_set_sigs == nullptr ||
      if_ptr->ssr == nullptr) {
    debug("glink_core_register_transport", 1, kCatRegister, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  uint32_t r = remote_index(cfg->remote_ss);
  if (r >= kRemoteCount) {
    debug("glink_core_register_transport", 1, kCatRegister, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  auto* t = static_cast<glink_core_transport*>(tzbsp_malloc(sizeof(glink_core_transport)));
  if (t == nullptr) {
    debug("glink_core_register_transport", 1, kCatRegister, nullptr, nullptr, 4);
    return GLINK_STATUS_OUT_OF_RESOURCES;
  }
  memset(t, 0, sizeof(*t));
  copy_name(t->name, cfg->name);
  copy_name(t->remote, cfg->remote_ss);
  t->versions = cfg->version;
  t->version_count = cfg->version_count;
  t->version_index = cfg->version_count - 1;
  t->next_lcid = 1;
  t->if_ptr = if_ptr;
  t->remote_index = r;
  t->core_if = {glink_link_up,
                rx_cmd_version,
                rx_cmd_version_ack,
                nop,
                glink_rx_cmd_ch_remote_open,
                glink_rx_cmd_ch_open_ack,
                glink_rx_cmd_ch_close_ack,
                glink_rx_cmd_ch_remote_close,
                glink_ch_state_local_trans,
                {},
                glink_rx_put_pkt_ctx,
                {},
                rx_cmd_remote_sigs,
                nop};
  if_ptr->glink_core_priv = t;
  if_ptr->glink_core_if_ptr = &t->core_if;
  glink_core_transport** at = &g_transports[r];
  while (*at != nullptr) at = &(*at)->next;
  *at = t;
  debug("glink_core_register_transport", 2, kCatRegister, nullptr, t, 0);
  return GLINK_STATUS_SUCCESS;
}

int glink_open(const glink_open_cfg* cfg, glink_handle_type* handle) {
  if (cfg == nullptr || handle == nullptr || cfg->remote_ss == nullptr || cfg->name == nullptr ||
      cfg->notify_state == nullptr) {
    debug("glink_open", 1, kCatOpen, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  uint32_t r = remote_index(cfg->remote_ss);
  if (r >= kRemoteCount) {
    debug("glink_open", 1, kCatOpen, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  auto* ch = static_cast<glink_channel*>(tzbsp_malloc(sizeof(glink_channel)));
  if (ch == nullptr) {
    debug("glink_open", 1, kCatOpen, nullptr, nullptr, 4);
    return GLINK_STATUS_OUT_OF_RESOURCES;
  }
  memset(ch, 0, sizeof(*ch));
  copy_name(ch->name, cfg->name);
  ch->cfg = *cfg;
  if (ch->cfg.notify_remote_sigs == nullptr) ch->cfg.notify_remote_sigs = remote_sigs_nop;
  glink_core_transport* found = nullptr;
  for (glink_core_transport* t = g_transports[r]; t != nullptr; t = t->next) {
    if (t->link_state != 2) continue;
    if (cfg->transport != nullptr && strcmp(cfg->transport, t->name) != 0) continue;
    if (!t->mode->accept_channel(ch)) continue;
    found = t;
    break;
  }
  if (found != nullptr && (cfg->transport == nullptr || (cfg->options & 1) != 0)) {
    found = preferred(r);
  }
  if (found == nullptr || found->link_state != 2) {
    debug("glink_open", 2, kCatOpen, ch, nullptr, GLINK_STATUS_NO_TRANSPORT);
    tzbsp_free(ch);
    return GLINK_STATUS_NO_TRANSPORT;
  }
  // An open of a name the remote opened first takes over the remote's record.
  char name[GLINK_NAME_MAX];
  memcpy(name, ch->name, sizeof(name));
  int rc = glink_core_open_channel(found, ch, false, found->if_ptr->priority);
  if (rc == 0) *handle = by_name(found, name);
  debug("glink_open", 3, kCatOpen, rc == 0 ? *handle : nullptr, found, rc);
  return rc;
}

int glink_close(glink_handle_type handle) {
  if (!usable(handle)) {
    debug("glink_close", 1, kCatClose, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  if (handle->state < GLINK_LOCAL_OPENED || handle->state > GLINK_REMOTE_CLOSED) {
    debug("glink_close", 1, kCatClose, handle, handle->transport, 1);
    return GLINK_STATUS_FAILURE;
  }
  glink_transport_if* x = handle->transport->if_ptr;
  const int rc = x->tx_cmd_ch_close(x, handle->lcid);
  debug("glink_close", 2, kCatClose, handle, handle->transport, rc);
  return rc;
}

int glink_txv(glink_handle_type handle, const void* pkt_priv, const void* data, size_t size,
              uint32_t options) {
  if (!usable(handle) || data == nullptr || size == 0) {
    debug("glink_txv", 1, kCatTx, usable(handle) ? handle : nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  glink_core_transport* t = handle->transport;
  if (handle->state != GLINK_OPENED) {
    debug("glink_txv", 1, kCatTx, handle, t, 1);
    return GLINK_STATUS_FAILURE;
  }
  glink_pkt_ctx pkt = {data, pkt_priv, size, size, 0, linear_provider, nullptr};
  pkt.iovec = &pkt;
  int rc = t->mode->tx_reserve(handle, (options & 1) != 0);
  while (rc == 0 && pkt.size_remaining != 0) rc = t->if_ptr->tx(t->if_ptr, handle->lcid, &pkt);
  debug("glink_txv", 2, kCatTx, handle, t, rc);
  return rc;
}

int glink_queue_rx_intent(glink_handle_type handle, const void* pkt_priv, size_t size) {
  if (!usable(handle)) {
    debug("glink_queue_rx_intent", 1, kCatQueueIntent, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  glink_core_transport* t = handle->transport;
  glink_transport_if* x = t->if_ptr;
  if ((t->features & GLINK_FEATURE_INTENTLESS) != 0 || handle->state != GLINK_OPENED ||
      x->allocate_rx_intent == nullptr || x->tx_cmd_local_rx_intent == nullptr) {
    debug("glink_queue_rx_intent", 1, kCatQueueIntent, handle, t, 1);
    return GLINK_STATUS_FAILURE;
  }
  auto* intent = static_cast<glink_rx_intent*>(tzbsp_malloc(sizeof(glink_rx_intent)));
  if (intent == nullptr) {
    debug("glink_queue_rx_intent", 1, kCatQueueIntent, handle, t, 4);
    return GLINK_STATUS_OUT_OF_RESOURCES;
  }
  memset(intent, 0, sizeof(*intent));
  intent->pkt_priv = pkt_priv;
  intent->size = size;
  int rc = x->allocate_rx_intent(x, size, intent);
  if (rc == 0 && handle->cfg.notify_rxv == nullptr && intent->data == nullptr) {
    intent->owned = tzbsp_malloc(size);
    intent->data = intent->owned;
    if (intent->owned == nullptr) rc = GLINK_STATUS_OUT_OF_RESOURCES;
  }
  if (rc == 0) {
    intent->iid = t->next_iid++;
    intent->next = handle->intents;
    handle->intents = intent;
    rc = x->tx_cmd_local_rx_intent(x, handle->lcid, size, intent->iid);
    if (rc != 0) handle->intents = intent->next;
  }
  if (rc != 0) {
    if (x->deallocate_rx_intent) x->deallocate_rx_intent(x, intent);
    tzbsp_free(intent->owned);
    tzbsp_free(intent);
  }
  debug("glink_queue_rx_intent", 2, kCatQueueIntent, handle, t, rc);
  return rc;
}

int glink_rx_done(glink_handle_type handle, const void* data, bool reuse) {
  if (!usable(handle)) {
    debug("glink_rx_done", 1, kCatRxDone, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  glink_core_transport* t = handle->transport;
  if ((t->features & GLINK_FEATURE_INTENTLESS) != 0) {
    debug("glink_rx_done", 1, kCatRxDone, handle, t, 0);
    return GLINK_STATUS_SUCCESS;
  }
  glink_rx_intent** at = &handle->intents;
  while (*at != nullptr && (*at)->data != data) at = &(*at)->next;
  if (*at == nullptr) {
    debug("glink_rx_done", 1, kCatRxDone, handle, t, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  glink_rx_intent* intent = *at;
  glink_transport_if* x = t->if_ptr;
  const uint32_t iid = intent->iid;
  if (!reuse) {
    *at = intent->next;
    if (x->deallocate_rx_intent) x->deallocate_rx_intent(x, intent);
    tzbsp_free(intent->owned);
    tzbsp_free(intent);
  }
  if (x->tx_cmd_local_rx_done) x->tx_cmd_local_rx_done(x, handle->lcid, iid, reuse);
  debug("glink_rx_done", 2, kCatRxDone, handle, t, 0);
  return GLINK_STATUS_SUCCESS;
}

int glink_sigs_set(glink_handle_type handle, uint32_t sigs) {
  if (!usable(handle)) {
    debug("glink_sigs_set", 1, kCatSetSigs, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  if (handle->state != GLINK_OPENED) {
    debug("glink_sigs_set", 1, kCatSetSigs, handle, handle->transport, 1);
    return GLINK_STATUS_FAILURE;
  }
  glink_transport_if* x = handle->transport->if_ptr;
  int rc = x->tx_cmd_set_sigs(x, handle->lcid, sigs);
  if (rc == 0) handle->local_sigs = sigs;
  debug("glink_sigs_set", 2, kCatSetSigs, handle, handle->transport, rc);
  return rc;
}

int glink_sigs_local_get(glink_handle_type handle, uint32_t* sigs) {
  if (!usable(handle) || sigs == nullptr) {
    debug("glink_sigs_local_get", 1, kCatLocalSigs, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  *sigs = handle->local_sigs;
  debug("glink_sigs_local_get", 2, kCatLocalSigs, handle, handle->transport, 0);
  return GLINK_STATUS_SUCCESS;
}

int glink_sigs_remote_get(glink_handle_type handle, uint32_t* sigs) {
  if (!usable(handle) || sigs == nullptr) {
    debug("glink_sigs_remote_get", 1, kCatRemoteSigs, nullptr, nullptr, 2);
    return GLINK_STATUS_INVALID_PARAM;
  }
  *sigs = handle->remote_sigs;
  debug("glink_sigs_remote_get", 2, kCatRemoteSigs, handle, handle->transport, 0);
  return GLINK_STATUS_SUCCESS;
}

int glink_poll(glink_handle_type handle) {
  if (!usable(handle)) return GLINK_STATUS_INVALID_PARAM;
  glink_transport_if* x = handle->transport->if_ptr;
  return x->poll ? x->poll(x) : GLINK_STATUS_FAILURE;
}

int glink_rx_irq_mask(glink_handle_type handle, bool mask) {
  if (!usable(handle)) return GLINK_STATUS_INVALID_PARAM;
  glink_transport_if* x = handle->transport->if_ptr;
  return x->mask_rx_irq ? x->mask_rx_irq(x, mask) : GLINK_STATUS_FAILURE;
}

int glink_link_state_register(const glink_link_id_type* link_id, void** handle) {
  if (link_id == nullptr || link_id->version != 1 || link_id->link_notifier == nullptr ||
      (link_id->remote_ss != nullptr && remote_index(link_id->remote_ss) >= kRemoteCount)) {
    return GLINK_STATUS_INVALID_PARAM;
  }
  auto* l = static_cast<listener*>(tzbsp_malloc(sizeof(listener)));
  if (l == nullptr) return GLINK_STATUS_OUT_OF_RESOURCES;
  l->id = *link_id;
  l->next = nullptr;
  listener** at = &g_listeners;
  while (*at != nullptr) at = &(*at)->next;
  *at = l;
  if (handle) *handle = l;
  for (glink_core_transport* head : g_transports) {
    for (glink_core_transport* t = head; t != nullptr; t = t->next) {
      if (t->link_state == 2) notify_listeners(t, GLINK_LINK_STATE_UP, l);
    }
  }
  return GLINK_STATUS_SUCCESS;
}

int glink_link_state_deregister(void* handle) {
  listener** at = &g_listeners;
  while (*at != nullptr && *at != handle) at = &(*at)->next;
  if (*at != nullptr) {
    listener* l = *at;
    *at = l->next;
    tzbsp_free(l);
  }
  return GLINK_STATUS_SUCCESS;
}

void glink_core_remote_restart(const char* remote_ss) {
  uint32_t r = remote_index(remote_ss);
  if (r >= kRemoteCount) return;
  for (glink_core_transport* t = g_transports[r]; t != nullptr; t = t->next) {
    notify_listeners(t, GLINK_LINK_STATE_DOWN, nullptr);
    for (glink_channel* ch = t->channels; ch != nullptr;) {
      glink_channel* next = ch->next;
      if (ch->state == GLINK_REMOTE_OPENED) {
        if (t->mode) t->mode->channel_cleanup(ch);
        unlink(ch);
        tzbsp_free(ch);
      } else if (ch->state == GLINK_OPENED) {
        // The remote's open went with its link: only the local one counts.
        ch->state = GLINK_LOCAL_OPENED;
        ch->open_count = 1;
        state_event(ch, GLINK_REMOTE_DISCONNECTED);
      }
      ch = next;
    }
    t->link_state = 0;
    t->if_ptr->ssr(t->if_ptr);
  }
}

}  // extern "C"
