// The RPM request driver. Resources are kept sorted by (type, id) with
// their keys sorted by key; each key remembers per set the value asked for
// and the value last sent, so only changes go out. Messages are numbered
// and acknowledged by the RPM; a message counts as acknowledged only once
// every older one is too. Every failure is fatal (44).
#include "secure/kernel/rpm.h"

#include <string.h>

#include "secure/kernel/clk.h"
#include "secure/kernel/devcfg.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/glink.h"
#include "secure/kernel/kernel_deps.h"

namespace {

constexpr uint32_t kSets = 2;
// Holds one whole message. With at most kKvpBufferSize of key data a message takes 28 + 128 = 156
// bytes, so the check in rpm_send_message has room to spare.
constexpr uint32_t kSendBufferSize = 256;
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kKvpBufferSize = 128;
constexpr uint32_t kMaxPacket = 64;
constexpr uint32_t kPoolStart = 24;
// Limits the active set only: queue_request defers an active request once this many are in flight,
// while requests for the other set go out at any count.
constexpr uint32_t kMaxInFlight = 2;

[[noreturn]] void driver_error(void) { tzbsp_err_fatal(RPM_DRVR_ERR); }

// Never returns null, so callers don't check. The zero fill matters too: a fresh key_record starts
// with no valid buffers.
void* alloc(size_t n) {
  void* p = tzbsp_malloc(n);
  if (p == nullptr) driver_error();
  memset(p, 0, n);
  return p;
}

struct byte_buffer {
  uint8_t* data;
  uint32_t length;
  uint32_t capacity;
  // Tells an empty value from one never set; both have length 0.
  bool valid;
};

// The storage only grows: a shorter value reuses the old block, so capacity can exceed length.
void buffer_set(byte_buffer* b, const void* src, uint32_t length) {
  if (length > b->capacity) {
    uint8_t* grown = static_cast<uint8_t*>(alloc(length));
    tzbsp_free(b->data);
    b->data = grown;
    b->capacity = length;
  }
  if (length != 0) memcpy(b->data, src, length);
  b->length = length;
  b->valid = true;
}

// Owns its buffers. dirty[set] means requested and sent differ, or nothing was sent yet for that
// set.
struct key_record {
  uint32_t key;
  byte_buffer requested[kSets];
  byte_buffer sent[kSets];
  uint8_t dirty[kSets];
};

struct resource {
  uint32_t id;
  uint32_t type;
  uint32_t key_count;
  key_record* keys;
  // Set when update_resource finds a dirty key in that set. Change it through set_resource_dirty,
  // or dirty_count goes wrong.
  uint8_t dirty[kSets];
};

// Carries no values. send_request looks them up when the message is built, so a request that had
// to wait sends the newest ones.
struct request {
  uint32_t msg_id;
  uint32_t set;
  uint32_t type;
  uint32_t id;
  request* next;
};

struct service {
  uint32_t key;
  rpm_service_handler handler;
  void* data;
  service* next;
};

struct driver {
  bool initialised;
  bool connected;
  glink_handle_type channel;
  uint8_t sync[16];
  resource* resources;
  uint32_t resource_count;
  // Number of resources whose dirty flag is set, per set; rpm_flush_set stops its scan when this
  // reaches 0.
  uint32_t dirty_count[kSets];
  // The last number given out. Zero is skipped, because rpm_post_request and rpm_flush_set use it
  // for "nothing queued".
  uint32_t next_msg_id;
  // A request sits in one of four lists: deferred (waiting for a slot), in_flight (sent, not
  // acknowledged), early (acknowledged while not at the head of in_flight) or pool (free for
  // reuse).
  request* early;
  request* in_flight;
  request* deferred;
  request* pool;
  service* services;
  uint8_t* send_buffer;
  uint8_t* scratch;
  uint32_t scratch_capacity;
  void* listener;
};
driver g_rpm;

// Type takes the high word, so it outranks id: type 1, id 2 gives 0x100000002, which sorts after
// every id of type 0.
uint64_t sort_key(uint32_t type, uint32_t id) { return (uint64_t{type} << 32) | id; }

resource* find_resource(uint32_t type, uint32_t id) {
  // The half-open range [lo, hi) still has to be searched; an empty table gives lo == hi and
  // returns null at once.
  uint32_t lo = 0, hi = g_rpm.resource_count;
  const uint64_t want = sort_key(type, id);
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    uint64_t k = sort_key(g_rpm.resources[mid].type, g_rpm.resources[mid].id);
    if (k == want) return &g_rpm.resources[mid];
    if (k < want) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

// Inserts in order; the array grows by one record (requests name their
// resource by type and id, so none is left pointing into the old array).
resource* insert_resource(uint32_t type, uint32_t id) {
  const uint64_t want = sort_key(type, id);
  uint32_t at = 0;
  while (at < g_rpm.resource_count &&
         sort_key(g_rpm.resources[at].type, g_rpm.resources[at].id) < want) {
    ++at;
  }
  auto* grown = static_cast<resource*>(alloc(sizeof(resource) * (g_rpm.resource_count + 1)));
  if (g_rpm.resource_count != 0) {
    // The copies take over each record's keys array, so only the old outer array is freed below. A
    // resource pointer obtained earlier is stale after this.
    memcpy(grown, g_rpm.resources, sizeof(resource) * at);
    memcpy(grown + at + 1, g_rpm.resources + at, sizeof(resource) * (g_rpm.resource_count - at));
  }
  grown[at] = {id, type, 0, nullptr, {0, 0}};
  tzbsp_free(g_rpm.resources);
  g_rpm.resources = grown;
  ++g_rpm.resource_count;
  return &g_rpm.resources[at];
}

key_record* find_or_insert_key(resource* r, uint32_t key) {
  uint32_t at = 0;
  while (at < r->key_count && r->keys[at].key < key) ++at;
  if (at < r->key_count && r->keys[at].key == key) return &r->keys[at];
  auto* grown = static_cast<key_record*>(alloc(sizeof(key_record) * (r->key_count + 1)));
  if (r->key_count != 0) {
    memcpy(grown, r->keys, sizeof(key_record) * at);
    memcpy(grown + at + 1, r->keys + at, sizeof(key_record) * (r->key_count - at));
  }
  // Both sent buffers start out not valid, so the first value posted for a key is dirty even if it
  // is empty.
  grown[at] = {};
  grown[at].key = key;
  tzbsp_free(r->keys);
  r->keys = grown;
  ++r->key_count;
  return &r->keys[at];
}

void set_resource_dirty(resource* r, uint32_t set, bool dirty) {
  // Without this early return, marking a dirty resource again would count it twice in dirty_count.
  if ((r->dirty[set] != 0) == dirty) return;
  if (dirty) {
    ++g_rpm.dirty_count[set];
  } else {
    if (g_rpm.dirty_count[set] == 0) driver_error();
    --g_rpm.dirty_count[set];
  }
  r->dirty[set] = dirty ? 1 : 0;
}

void update_resource(resource* r, uint32_t set, const uint8_t* kvps, uint32_t length) {
  for (uint32_t off = 0; off + 8 <= length;) {
    uint32_t key, len;
    memcpy(&key, kvps + off, 4);
    memcpy(&len, kvps + off + 4, 4);
    // Written as a subtraction so that a huge len can't wrap the sum; the loop condition
    // guarantees that off + 8 <= length.
    if (len > length - off - 8) driver_error();
    key_record* k = find_or_insert_key(r, key);
    buffer_set(&k->requested[set], kvps + off + 8, len);
    const byte_buffer& sent = k->sent[set];
    // Compares with what was sent, not with the previous request. If 5 was sent, 7 is requested
    // and then 5 again before a flush, the key ends up not dirty and nothing goes out.
    k->dirty[set] = !sent.valid || sent.length != len ||
                    (len != 0 && memcmp(sent.data, kvps + off + 8, len) != 0);
    off += 8 + ((len + 3) & ~3u);
  }
  bool dirty = false;
  // Looks at every key, not only those just updated: another key may still have an unsent change,
  // or the last change may have been taken back.
  for (uint32_t i = 0; i < r->key_count; ++i) dirty |= r->keys[i].dirty[set] != 0;
  set_resource_dirty(r, set, dirty);
}

// Request lists, each in the order requests joined it.
void append(request** list, request* q) {
  q->next = nullptr;
  while (*list != nullptr) list = &(*list)->next;
  *list = q;
}
bool remove(request** list, request* q) {
  // Walks the links rather than the nodes, so removing the head needs no special case.
  for (; *list != nullptr; list = &(*list)->next) {
    if (*list == q) {
      *list = q->next;
      return true;
    }
  }
  return false;
}
request* find(request* list, uint32_t msg_id) {
  for (; list != nullptr; list = list->next) {
    if (list->msg_id == msg_id) return list;
  }
  return nullptr;
}
uint32_t count(const request* list) {
  uint32_t n = 0;
  for (; list != nullptr; list = list->next) ++n;
  return n;
}
void to_pool(request* q) {
  q->next = g_rpm.pool;
  g_rpm.pool = q;
}
request* from_pool(void) {
  request* q = g_rpm.pool;
  // The pool is only a starting stock; when it runs dry the driver allocates, and to_pool keeps
  // the extra record for later.
  if (q == nullptr) return static_cast<request*>(alloc(sizeof(request)));
  g_rpm.pool = q->next;
  return q;
}

void rpm_send_message(const request* q, const uint8_t* data, uint32_t length) {
  const uint32_t total = length + kHeaderSize;
  if (total > kSendBufferSize) driver_error();
  // The second word counts the bytes after the first two words: five header words (20 bytes) plus
  // the data. One 4-byte value makes 12 bytes of data, so this word is 32 and the whole message
  // 40.
  const uint32_t header[7] = {
      RPM_REQUEST_SERVICE, length + 20, q->msg_id, q->set, q->type, q->id, length};
  memcpy(g_rpm.send_buffer, header, kHeaderSize);
  memcpy(g_rpm.send_buffer + kHeaderSize, data, length);
  int rc;
  // A return of 1 means try again, without limit; any other nonzero result is fatal.
  while ((rc = glink_txv(g_rpm.channel, nullptr, g_rpm.send_buffer, total, 0)) == 1) {
  }
  if (rc != 0) driver_error();
}

void complete(uint32_t msg_id);

void send_request(request* q) {
  // Must come first: complete() looks the request up in in_flight and stops the driver if it isn't
  // there.
  append(&g_rpm.in_flight, q);
  resource* r = find_resource(q->type, q->id);
  if (r == nullptr) driver_error();
  // Nothing is sent without a connection. Only the resource's flag is cleared; the keys keep their
  // dirty flags and old sent values, so the next post to this resource marks it dirty again.
  if (!g_rpm.connected) {
    set_resource_dirty(r, q->set, false);
    complete(q->msg_id);
    return;
  }
  uint8_t kvps[kKvpBufferSize];
  uint32_t length = 0;
  for (uint32_t i = 0; i < r->key_count; ++i) {
    key_record& k = r->keys[i];
    if (!k.dirty[q->set]) continue;
    const byte_buffer& v = k.requested[q->set];
    const uint32_t padded = (v.length + 3) & ~3u;
    if (length + 8 + padded > kKvpBufferSize) driver_error();
    memcpy(kvps + length, &k.key, 4);
    memcpy(kvps + length + 4, &v.length, 4);
    memset(kvps + length + 8, 0, padded);
    if (v.length != 0) memcpy(kvps + length + 8, v.data, v.length);
    length += 8 + padded;
    buffer_set(&k.sent[q->set], v.data, v.length);
    k.dirty[q->set] = 0;
  }
  set_resource_dirty(r, q->set, false);
  // Happens when an earlier request for the same resource already took the changes. With values 5
  // and then 7 posted behind two deferred requests, the first sends 7 and the second finds
  // nothing, so it completes without a message.
  if (length == 0) {
    complete(q->msg_id);
    return;
  }
  rpm_send_message(q, kvps, length);
}

// Both callers hold the sync object. Only the type and id of r are kept, so r may move afterwards.
uint32_t queue_request(uint32_t set, const resource* r) {
  if (++g_rpm.next_msg_id == 0) g_rpm.next_msg_id = 1;
  request* q = from_pool();
  *q = {g_rpm.next_msg_id, set, r->type, r->id, nullptr};
  if (set == RPM_ACTIVE_SET && count(g_rpm.in_flight) >= kMaxInFlight) {
    append(&g_rpm.deferred, q);
  } else {
    send_request(q);
  }
  return q->msg_id;
}

void complete(uint32_t msg_id) {
  request* q = find(g_rpm.in_flight, msg_id);
  // Also catches a second acknowledgement of the same message, as the first one took it out of
  // in_flight.
  if (q == nullptr) driver_error();
  const bool oldest = g_rpm.in_flight == q;
  remove(&g_rpm.in_flight, q);
  // The request is parked in early, sorted by number, and still counts as pending for
  // rpm_wait_for_ack, though no longer against kMaxInFlight.
  if (!oldest) {
    request** at = &g_rpm.early;
    while (*at != nullptr && (*at)->msg_id < msg_id) at = &(*at)->next;
    q->next = *at;
    *at = q;
    return;
  }
  to_pool(q);
  const request* next_oldest = g_rpm.in_flight;
  // Releases the parked requests that the new head no longer holds back. With 5, 6 and 7 in
  // flight, an acknowledgement of 6 parks it; that of 5 then frees both, since 6 < 7.
  while (g_rpm.early != nullptr &&
         (next_oldest == nullptr || g_rpm.early->msg_id < next_oldest->msg_id)) {
    request* e = g_rpm.early;
    g_rpm.early = e->next;
    to_pool(e);
  }
}

// A message is done when it is in none of the three lists. Polling is what moves things along:
// ack_handler, reached through rpm_rx_notify, completes requests and also sends the deferred ones.
void rpm_wait_for_ack(uint32_t msg_id) {
  for (;;) {
    tzbsp_os_sync_enter(g_rpm.sync);
    const bool pending =
        find(g_rpm.early, msg_id) || find(g_rpm.in_flight, msg_id) || find(g_rpm.deferred, msg_id);
    tzbsp_os_sync_leave(g_rpm.sync);
    if (!pending) return;
    if (glink_poll(g_rpm.channel) != 0) driver_error();
  }
}

void ack_handler(const uint8_t* payload, uint32_t length, void* data) {
  (void)data;
  for (uint32_t off = 0; off + 8 <= length;) {
    uint32_t key, len;
    memcpy(&key, payload + off, 4);
    memcpy(&len, payload + off + 4, 4);
    if (len > length - off - 8) driver_error();
    if (key == RPM_ACK_KEY && len >= 4) {
      uint32_t msg_id;
      memcpy(&msg_id, payload + off + 8, 4);
      complete(msg_id);
      // A loop, because a request with nothing to send gives its slot back at once and the next
      // one can follow.
      while (g_rpm.deferred != nullptr && count(g_rpm.in_flight) < kMaxInFlight) {
        request* q = g_rpm.deferred;
        g_rpm.deferred = q->next;
        send_request(q);
      }
      return;
    }
    // Values are padded to whole words: a 5-byte value moves on by 8 + 8 = 16.
    off += 8 + ((len + 3) & ~3u);
  }
}

void rpm_rx_notify(glink_handle_type h, const void* priv, const void* pkt_priv, void* iovec,
                   size_t size, glink_buffer_provider vprovider, glink_buffer_provider pprovider) {
  (void)priv;
  (void)pkt_priv;
  (void)pprovider;
  if (h != g_rpm.channel || size == 0) return;
  if (size > kMaxPacket || vprovider == nullptr) driver_error();
  uint8_t packet[kMaxPacket];
  size_t got = 0;
  while (got < size) {
    size_t n = 0;
    const void* piece = vprovider(iovec, got, &n);
    // An empty piece would make this loop endless, and one longer than the rest would overrun
    // packet.
    if (piece == nullptr || n == 0 || n % 4 != 0 || n > size - got) driver_error();
    memcpy(packet + got, piece, n);
    got += n;
  }
  if (size < 8) driver_error();
  uint32_t key, len;
  memcpy(&key, packet, 4);
  memcpy(&len, packet + 4, 4);
  if (len > size - 8) driver_error();
  for (const service* s = g_rpm.services; s != nullptr; s = s->next) {
    if (s->key == key) {
      s->handler(packet + 8, len, s->data);
      return;
    }
  }
  // A message whose key has no registered service is fatal, so services must be registered before
  // their messages can arrive.
  driver_error();
}

void tx_done(glink_handle_type, const void*, const void*, const void*) {}

void rpm_state_notify(glink_handle_type h, const void* priv, uint32_t event) {
  (void)h;
  (void)priv;
  // Ends the polling loop in rpm_link_state_cb.
  if (event == GLINK_CONNECTED) g_rpm.connected = true;
}

void rpm_link_state_cb(const glink_link_info* info, void* priv) {
  (void)priv;
  // The channel is opened once; a further link-up report finds it set and is ignored.
  if (info == nullptr || info->link_state != GLINK_LINK_STATE_UP || g_rpm.channel != nullptr) {
    return;
  }
  glink_open_cfg cfg = {};
  cfg.remote_ss = "rpm";
  cfg.name = "rpm_requests";
  cfg.notify_rxv = rpm_rx_notify;
  cfg.notify_tx_done = tx_done;
  cfg.notify_state = rpm_state_notify;
  if (glink_open(&cfg, &g_rpm.channel) != 0) driver_error();
  while (!g_rpm.connected) {
    if (glink_poll(g_rpm.channel) != 0) driver_error();
  }
}

}  // namespace

extern "C" {

void rpm_reset(void) { g_rpm = {}; }

void rpm_register_service(uint32_t key, rpm_service_handler handler, void* data) {
  auto* s = static_cast<service*>(alloc(sizeof(service)));
  *s = {key, handler, data, nullptr};
  // Sorted by key. A service registered under a key already present goes in front of the old one
  // and receives the messages instead.
  service** at = &g_rpm.services;
  while (*at != nullptr && (*at)->key < key) at = &(*at)->next;
  s->next = *at;
  *at = s;
}

void rpm_init(void) {
  if (g_rpm.initialised) return;
  g_rpm.initialised = true;
  tzbsp_os_sync_create(g_rpm.sync);
  for (uint32_t i = 0; i < kPoolStart; ++i) to_pool(static_cast<request*>(alloc(sizeof(request))));
  // Comes before the link registration, whose callback may open the channel and poll it.
  rpm_register_service(RPM_REQUEST_SERVICE, ack_handler, nullptr);
  const glink_link_id_type id = {1, nullptr, "rpm", rpm_link_state_cb, nullptr};
  if (glink_link_state_register(&id, &g_rpm.listener) != 0) driver_error();
  g_rpm.send_buffer = static_cast<uint8_t*>(alloc(kSendBufferSize));
  // The channel is set by rpm_link_state_cb, so the link must have come up during the registration
  // call above.
  if (g_rpm.channel == nullptr) driver_error();
  tzbsp_clk_rpm_ready();
}

void rpm_post_request(uint32_t type, uint32_t id, uint32_t set, const rpm_kvp* kvp) {
  if (kvp == nullptr) return;
  const uint32_t padded = (kvp->length + 3) & ~3u;
  // The first test catches wrap-around: a length of 0xFFFFFFFE rounds to 0, which is less than the
  // length.
  if (padded < kvp->length || padded > kKvpBufferSize) driver_error();
  if (g_rpm.scratch_capacity < 8 + padded) {
    tzbsp_free(g_rpm.scratch);
    g_rpm.scratch = static_cast<uint8_t*>(alloc(8 + padded));
    g_rpm.scratch_capacity = 8 + padded;
  }
  memcpy(g_rpm.scratch, &kvp->key, 4);
  memcpy(g_rpm.scratch + 4, &kvp->length, 4);
  memset(g_rpm.scratch + 8, 0, padded);
  if (kvp->length != 0) memcpy(g_rpm.scratch + 8, kvp->value, kvp->length);
  if (set >= kSets) return;
  tzbsp_os_sync_enter(g_rpm.sync);
  resource* r = find_resource(type, id);
  if (r == nullptr) r = insert_resource(type, id);
  update_resource(r, set, g_rpm.scratch, 8 + padded);
  uint32_t msg_id = 0;
  // A value equal to the last one sent leaves nothing dirty, so the call returns without a
  // message. For the other set the change is only recorded until rpm_flush_set.
  if (set == RPM_ACTIVE_SET && r->dirty[set]) msg_id = queue_request(set, r);
  tzbsp_os_sync_leave(g_rpm.sync);
  if (msg_id != 0) rpm_wait_for_ack(msg_id);
}

// Returns the number of the last request queued, or 0 if nothing was dirty, and doesn't wait for
// acknowledgements.
uint32_t rpm_flush_set(uint32_t set) {
  if (set >= kSets) return 0;
  tzbsp_os_sync_enter(g_rpm.sync);
  uint32_t last = 0;
  for (uint32_t i = 0; i < g_rpm.resource_count && g_rpm.dirty_count[set] != 0; ++i) {
    if (g_rpm.resources[i].dirty[set]) last = queue_request(set, &g_rpm.resources[i]);
  }
  tzbsp_os_sync_leave(g_rpm.sync);
  return last;
}

// Leaves out deferred requests and those parked in early.
uint32_t rpm_requests_in_flight(void) { return count(g_rpm.in_flight); }

}  // extern "C"
