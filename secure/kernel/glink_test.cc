// glink and the RPM transport over the RPM peer model: link negotiation,
// channel states, names, channel ids, and the FIFO records byte by byte.
#include "secure/kernel/glink.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/soc/rpm_peer_model.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/xport_rpm.h"

namespace {

constexpr uint64_t kRam = tzbsp_layout::kRpmMsgRamBase;

struct Client {
  std::vector<uint32_t> events;
  std::vector<std::vector<uint8_t>> pieces;
};

void OnState(glink_handle_type, const void* priv, uint32_t event) {
  static_cast<Client*>(const_cast<void*>(priv))->events.push_back(event);
}

void OnRxv(glink_handle_type, const void* priv, const void*, void* iovec, size_t size,
           glink_buffer_provider vprovider, glink_buffer_provider) {
  Client* c = static_cast<Client*>(const_cast<void*>(priv));
  for (size_t off = 0; off < size;) {
    size_t n = 0;
    const uint8_t* p = static_cast<const uint8_t*>(vprovider(iovec, off, &n));
    if (p == nullptr || n == 0) break;
    c->pieces.emplace_back(p, p + n);
    off += n;
  }
}

// A transport entry of the debug ring.
struct Entry {
  std::string function, text;
  int32_t value;
  bool operator==(const Entry& o) const {
    return function == o.function && text == o.text && value == o.value;
  }
};
void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.function << "/" << e.text << "/" << std::hex << e.value;
}

class GlinkTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    glink_core_reset();
    xport_rpm_reset();
  }
  void Start(uint32_t tx_size = 0, uint32_t rx_size = 0) {
    peer_.Attach(tx_size, rx_size);
    glink_core_init();
    ASSERT_EQ(xport_rpm_init(), 0);
    x_ = xport_rpm_transport();
    ASSERT_NE(x_, nullptr);
  }
  rpm_peer& Peer() { return peer_.peer(); }
  glink_core_transport* Link() { return glink_core_transports("rpm"); }
  void Poll() { xport_rpm_isr(&x_->if_); }
  int Open(const char* name, glink_handle_type* h, Client* c = nullptr) {
    glink_open_cfg cfg = {};
    cfg.remote_ss = "rpm";
    cfg.name = name;
    cfg.priv = c != nullptr ? c : &client_;
    cfg.notify_rxv = OnRxv;
    cfg.notify_state = OnState;
    return glink_open(&cfg, h);
  }
  uint32_t TxWord(uint32_t at) const { return phys_read32(x_->tx.desc + 8 + at); }
  uint32_t TxWrite() const { return phys_read32(x_->tx.desc + 4); }

  soc::RpmPeerModel peer_;
  xport_rpm_state* x_ = nullptr;
  Client client_;
};

TEST_F(GlinkTest, VersionNegotiation) {
  struct {
    const char* what;
    uint32_t ack_features;   // features of the peer's first VERSION_ACK
    uint32_t early_version;  // a VERSION the peer sends first (0: none)
    uint32_t versions_sent;  // VERSION records the kernel sent
    uint32_t acks_sent;      // VERSION_ACK records the kernel sent
  } cases[] = {
      {"the peer takes version 1", 0, 0, 1, 0},
      {"the peer offers features the kernel does not negotiate", 3, 0, 2, 0},
      {"the peer's own VERSION 1 completes it", 0, 1, 1, 1},
      {"a VERSION 2 is answered with the kernel's version", 0, 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    peer_.Attach();
    Peer().version_ack_features = c.ack_features;
    if (c.early_version != 0) {
      const uint32_t features = 0;
      ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_VERSION | c.early_version << 16, &features, 4));
    }
    glink_core_init();
    ASSERT_EQ(xport_rpm_init(), 0);
    ASSERT_NE(Link(), nullptr);
    EXPECT_EQ(Link()->link_state, 2u);
    EXPECT_EQ(Link()->features, 3u);
    EXPECT_EQ(Peer().seen[XPORT_RPM_VERSION], c.versions_sent);
    EXPECT_EQ(Peer().seen[XPORT_RPM_VERSION_ACK], c.acks_sent);
  }
  // A listener registered once the link is up hears of it at once.
  struct Heard {
    std::vector<uint32_t> states;
    std::string xport;
  } heard;
  const glink_link_id_type id = {1, nullptr, "rpm",
                                 [](const glink_link_info* info, void* priv) {
                                   auto* h = static_cast<Heard*>(priv);
                                   h->states.push_back(info->link_state);
                                   h->xport = info->xport;
                                 },
                                 &heard};
  void* handle = nullptr;
  ASSERT_EQ(glink_link_state_register(&id, &handle), 0);
  EXPECT_EQ(heard.states, std::vector<uint32_t>{GLINK_LINK_STATE_UP});
  EXPECT_EQ(heard.xport, "RPM");
  glink_link_id_type bad = id;
  bad.version = 2;
  EXPECT_EQ(glink_link_state_register(&bad, &handle), 2);
  bad = id;
  bad.remote_ss = "nowhere";
  EXPECT_EQ(glink_link_state_register(&bad, &handle), 2);
}

TEST_F(GlinkTest, OpenBeforeTheLinkIsUp) {
  glink_core_init();
  glink_handle_type h = nullptr;
  EXPECT_EQ(Open("rpm_requests", &h), GLINK_STATUS_NO_TRANSPORT);
  EXPECT_EQ(h, nullptr);
  glink_open_cfg cfg = {};
  cfg.remote_ss = "rpm";
  cfg.name = "x";
  EXPECT_EQ(glink_open(&cfg, &h), GLINK_STATUS_INVALID_PARAM);  // no state callback
  cfg.notify_state = OnState;
  cfg.remote_ss = "nowhere";
  EXPECT_EQ(glink_open(&cfg, &h), GLINK_STATUS_INVALID_PARAM);
}

TEST_F(GlinkTest, ChannelStates) {
  Start();
  glink_handle_type h = nullptr;

  // 1: opened here, the remote has not answered.
  Peer().answer_opens = false;
  ASSERT_EQ(Open("one", &h), 0);
  EXPECT_EQ(h->state, GLINK_LOCAL_OPENED);

  // 2: the peer acknowledges and opens its side.
  Peer().answer_opens = true;
  Client two;
  glink_handle_type h2 = nullptr;
  ASSERT_EQ(Open("two", &h2, &two), 0);
  Poll();
  EXPECT_EQ(h2->state, GLINK_OPENED);
  EXPECT_EQ(h2->rcid, kRpmPeerChannelId);
  EXPECT_EQ(two.events, std::vector<uint32_t>{GLINK_CONNECTED});
  EXPECT_TRUE(Peer().channel_acked);  // the kernel acknowledged the peer's open

  // 3: the remote opened first; the local open then completes it.
  Peer().answer_opens = false;
  const char name[] = "three";
  const uint32_t open_len = sizeof(name);
  uint8_t body[4 + sizeof(name)];
  std::memcpy(body, &open_len, 4);
  std::memcpy(body + 4, name, sizeof(name));
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_OPEN | 9u << 16, body, sizeof(body)));
  Poll();
  glink_channel* three = Link()->channels;
  while (three != nullptr && std::strcmp(three->name, "three") != 0) three = three->next;
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->state, GLINK_REMOTE_OPENED);
  EXPECT_EQ(Peer().seen[XPORT_RPM_OPEN_ACK], 2u);  // the kernel acknowledged both opens
  Client c3;
  glink_handle_type h3 = nullptr;
  ASSERT_EQ(Open("three", &h3, &c3), 0);
  EXPECT_EQ(h3, three);
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_OPEN_ACK | h3->lcid << 16, nullptr, 0));
  Poll();
  EXPECT_EQ(h3->state, GLINK_OPENED);
  EXPECT_EQ(c3.events, std::vector<uint32_t>{GLINK_CONNECTED});

  // 4: the remote closes an open channel.
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_CLOSE | 9u << 16, nullptr, 0));
  Poll();
  EXPECT_EQ(h3->state, GLINK_REMOTE_CLOSED);
  EXPECT_EQ(c3.events.back(), GLINK_REMOTE_DISCONNECTED);
  EXPECT_EQ(Peer().seen[XPORT_RPM_CLOSE_ACK], 1u);

  // 5: the local close of an open channel is acknowledged.
  ASSERT_EQ(glink_close(h2), 0);
  Poll();
  EXPECT_EQ(h2->state, GLINK_LOCAL_CLOSED);
  EXPECT_EQ(glink_close(h2), GLINK_STATUS_FAILURE);  // not in states 1-4
  EXPECT_EQ(glink_txv(h2, nullptr, "x", 1, 0), GLINK_STATUS_FAILURE);
  EXPECT_EQ(glink_close(nullptr), GLINK_STATUS_INVALID_PARAM);
}

// Every operation leaves its outcome in the debug ring, refusals included:
// the newest entry names the operation, its category and the status
// returned.
TEST_F(GlinkTest, RefusalsAreLoggedWithTheirStatus) {
  Start();
  glink_handle_type h = nullptr;
  Peer().answer_opens = false;
  ASSERT_EQ(Open("waiting", &h), 0);  // stays LOCAL_OPENED
  glink_open_cfg unknown = {};
  unknown.remote_ss = "nowhere";
  unknown.name = "x";
  unknown.notify_state = OnState;
  glink_transport_if bare = x_->if_;  // every operation there, a remote unknown
  static const glink_version_entry kVersion[] = {{1, 0, nullptr}};
  const glink_transport_cfg no_remote = {"X", "nowhere", kVersion, 1, 1};
  uint32_t sigs = 0;
  struct {
    const char* function;
    uint32_t category;
    int status;
    int (*call)(glink_handle_type h, glink_open_cfg* open, glink_transport_if* bare,
                const glink_transport_cfg* cfg, uint32_t* sigs);
  } cases[] = {
      {"glink_core_register_transport", 1, 2,
       [](glink_handle_type, glink_open_cfg*, glink_transport_if* t, const glink_transport_cfg* c,
          uint32_t*) { return glink_core_register_transport(t, c); }},
      {"glink_open", 2, 2,
       [](glink_handle_type, glink_open_cfg* o, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) {
         glink_handle_type out = nullptr;
         return glink_open(o, &out);
       }},
      {"glink_close", 3, 2,
       [](glink_handle_type, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_close(nullptr); }},
      {"glink_txv", 4, 2,
       [](glink_handle_type h, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_txv(h, nullptr, "x", 0, 0); }},
      {"glink_txv", 4, 1,
       [](glink_handle_type h, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_txv(h, nullptr, "x", 1, 0); }},
      {"glink_queue_rx_intent", 5, 2,
       [](glink_handle_type, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_queue_rx_intent(nullptr, nullptr, 8); }},
      {"glink_rx_done", 6, 0,
       [](glink_handle_type h, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_rx_done(h, nullptr, false); }},
      {"glink_sigs_set", 20, 1,
       [](glink_handle_type h, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_sigs_set(h, 1); }},
      {"glink_sigs_local_get", 21, 2,
       [](glink_handle_type h, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t*) { return glink_sigs_local_get(h, nullptr); }},
      {"glink_sigs_remote_get", 22, 2,
       [](glink_handle_type, glink_open_cfg*, glink_transport_if*, const glink_transport_cfg*,
          uint32_t* s) { return glink_sigs_remote_get(nullptr, s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    const uint32_t before = g_glink_debug_index;
    EXPECT_EQ(c.call(h, &unknown, &bare, &no_remote, &sigs), c.status);
    if (g_glink_debug_index == before) {
      ADD_FAILURE() << "nothing logged";
      continue;
    }
    const glink_debug_entry& e =
        g_glink_debug_ring[(g_glink_debug_index + GLINK_DEBUG_ENTRIES - 1) % GLINK_DEBUG_ENTRIES];
    EXPECT_STREQ(e.function, c.function);
    EXPECT_EQ(e.category, c.category);
    EXPECT_EQ(e.status, c.status);
  }
}

TEST_F(GlinkTest, NamesIdsAndIntents) {
  Start();
  glink_handle_type a = nullptr, b = nullptr, c = nullptr;
  const std::string long_name(32, 'n');
  ASSERT_EQ(Open(long_name.c_str(), &a), 0);
  EXPECT_EQ(std::string(a->name), long_name.substr(0, 31));
  EXPECT_EQ(std::string(Peer().channel), long_name.substr(0, 31));
  EXPECT_EQ(a->lcid, 1u);
  // The newest channel, closed before the remote answered, gives its id back.
  Peer().answer_opens = false;
  ASSERT_EQ(Open("brief", &b), 0);
  EXPECT_EQ(b->lcid, 2u);
  ASSERT_EQ(glink_close(b), 0);
  Poll();  // the CLOSE_ACK removes it
  ASSERT_EQ(Open("next", &c), 0);
  EXPECT_EQ(c->lcid, 2u);
  // Intentless: no receive intents, receive done answers 0.
  Poll();
  EXPECT_EQ(glink_queue_rx_intent(a, nullptr, 64), GLINK_STATUS_FAILURE);
  EXPECT_EQ(glink_rx_done(a, nullptr, false), 0);
}

// Link loss: listeners hear the link go down, an open channel waits for the
// remote's open again and the FIFOs start afresh; the next poll negotiates
// the link anew. The channel then counts the remote's new open once, so the
// usual close on both sides removes it and its name can be opened again.
TEST_F(GlinkTest, ARemoteRestartRenegotiatesAndReopens) {
  Start();
  Client c;
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("data", &h, &c), 0);
  Poll();
  ASSERT_EQ(h->state, GLINK_OPENED);
  std::vector<uint32_t> states;
  const glink_link_id_type id = {
      1, "RPM", "rpm",
      [](const glink_link_info* info, void* priv) {
        static_cast<std::vector<uint32_t>*>(priv)->push_back(info->link_state);
      },
      &states};
  ASSERT_EQ(glink_link_state_register(&id, nullptr), 0);
  states.clear();

  glink_core_remote_restart("rpm");
  EXPECT_EQ(states, std::vector<uint32_t>{GLINK_LINK_STATE_DOWN});
  EXPECT_EQ(h->state, GLINK_LOCAL_OPENED);
  EXPECT_EQ(c.events, (std::vector<uint32_t>{GLINK_CONNECTED, GLINK_REMOTE_DISCONNECTED}));
  EXPECT_TRUE(x_->link_reset);
  for (const uint64_t at : {x_->tx.desc, x_->tx.desc + 4, x_->rx.desc, x_->rx.desc + 4}) {
    EXPECT_EQ(phys_read32(at), 0u);
  }
  EXPECT_EQ(glink_sigs_set(h, 1), GLINK_STATUS_FAILURE);  // not open meanwhile

  Poll();
  EXPECT_FALSE(x_->link_reset);
  EXPECT_EQ(Link()->link_state, 2u);
  EXPECT_EQ(Peer().seen[XPORT_RPM_VERSION], 2u);
  EXPECT_EQ(states, (std::vector<uint32_t>{GLINK_LINK_STATE_DOWN, GLINK_LINK_STATE_UP}));

  const char name[] = "data";
  uint8_t body[4 + sizeof(name)];
  const uint32_t open_len = sizeof(name);
  std::memcpy(body, &open_len, 4);
  std::memcpy(body + 4, name, sizeof(name));
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_OPEN | kRpmPeerChannelId << 16, body, sizeof(body)));
  Poll();
  EXPECT_EQ(h->state, GLINK_OPENED);
  EXPECT_EQ(h->open_count, 2u);
  EXPECT_EQ(c.events.back(), GLINK_CONNECTED);
  ASSERT_EQ(glink_close(h), 0);
  Poll();  // the peer's CLOSE_ACK
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_CLOSE | kRpmPeerChannelId << 16, nullptr, 0));
  Poll();
  ASSERT_EQ(Link()->channels, nullptr);
  glink_handle_type again = nullptr;
  ASSERT_EQ(Open("data", &again), 0);
  Poll();
  EXPECT_EQ(again->state, GLINK_OPENED);
}

// A local open that finds the remote's record but cannot send its OPEN
// (the transmit FIFO is full) leaves the record as it was, so that the open
// tried again connects on the remote's OPEN_ACK.
TEST_F(GlinkTest, AFailedOpenOfARemoteOpenedChannelCanBeRetried) {
  Start(64, 0);
  glink_handle_type filler = nullptr;
  ASSERT_EQ(Open("sigs", &filler), 0);
  Poll();
  ASSERT_EQ(filler->state, GLINK_OPENED);
  Peer().answer_opens = false;
  const char name[] = "late";
  uint8_t body[4 + sizeof(name)];
  const uint32_t open_len = sizeof(name);
  std::memcpy(body, &open_len, 4);
  std::memcpy(body + 4, name, sizeof(name));
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_OPEN | 9u << 16, body, sizeof(body)));
  Poll();
  Peer().stalled = true;
  while (glink_sigs_set(filler, 1) == 0) {
  }
  Client c;
  glink_handle_type h = nullptr;
  EXPECT_EQ(Open("late", &h, &c), GLINK_STATUS_OUT_OF_RESOURCES);
  glink_channel* late = Link()->channels;
  while (late != nullptr && std::strcmp(late->name, "late") != 0) late = late->next;
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->state, GLINK_REMOTE_OPENED);
  EXPECT_EQ(late->open_count, 1u);
  EXPECT_EQ(late->cfg.notify_state, nullptr);  // the client's callbacks were not taken
  Peer().stalled = false;
  rpm_peer_kick(&Peer());
  ASSERT_EQ(Open("late", &h, &c), 0);
  ASSERT_EQ(h, late);
  ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_OPEN_ACK | h->lcid << 16, nullptr, 0));
  Poll();
  EXPECT_EQ(h->state, GLINK_OPENED);
  EXPECT_EQ(c.events, std::vector<uint32_t>{GLINK_CONNECTED});
}

// The records in the kernel's transmit FIFO, word by word, and the
// interrupt register written after each one.
TEST_F(GlinkTest, FifoRecordLayout) {
  Start();
  EXPECT_EQ(phys_read32(0x6df00), XPORT_RPM_TOC_MAGIC);
  EXPECT_EQ(kRam + XPORT_RPM_TOC_OFFSET, 0x6df00u);
  // VERSION: version 1 in bits 31:16, features 0.
  EXPECT_EQ(TxWord(0), 0x00010000u);
  EXPECT_EQ(TxWord(4), 0u);
  const size_t log_before = soc::BusLog().size();
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("abc", &h), 0);
  // OPEN: lcid 1, name length 4 with its zero, the name; the record ends at 24.
  EXPECT_EQ(TxWord(8), 0x00010002u);
  EXPECT_EQ(TxWord(12), 4u);
  EXPECT_EQ(TxWord(16), 0x00636261u);
  EXPECT_EQ(TxWrite(), 24u);
  size_t ipc_writes = 0;
  for (size_t i = log_before; i < soc::BusLog().size(); ++i) {
    const soc::BusAccess& a = soc::BusLog()[i];
    if (a.write && a.pa == 0x09820008) {
      EXPECT_EQ(a.value, 1u);
      ++ipc_writes;
    }
  }
  EXPECT_EQ(ipc_writes, 1u);
  Poll();  // OPEN_ACK for the peer's open: 8 more
  EXPECT_EQ(TxWrite(), 32u);
  EXPECT_EQ(TxWord(24), 0x00070004u);
  // A TX_DATA record: channel, intent 0, size, remaining 0, the data.
  ASSERT_EQ(glink_txv(h, nullptr, "hello", 5, 0), 0);
  EXPECT_EQ(TxWord(32), 0x00010009u);
  EXPECT_EQ(TxWord(36), 0u);
  EXPECT_EQ(TxWord(40), 5u);
  EXPECT_EQ(TxWord(44), 0u);
  EXPECT_EQ(TxWord(48), 0x6c6c6568u);
  EXPECT_EQ(TxWord(52) & 0xff, uint32_t{'o'});
  EXPECT_EQ(TxWrite(), 56u);
  // A CLOSE record is 4 bytes and moves the index by 8.
  ASSERT_EQ(glink_close(h), 0);
  EXPECT_EQ(TxWord(56), 0x00010003u);
  EXPECT_EQ(TxWrite(), 64u);
}

// The transport's own entries in the debug ring, each (function, text,
// value) under the transport's names: every record sent with the interrupt
// that follows it, and every poll with the indexes and the records read.
TEST_F(GlinkTest, TheTransportLogsItsRecordsInTheDebugRing) {
  Start();
  auto since = [](uint32_t from) {
    std::vector<Entry> out;
    for (uint32_t i = from; i != g_glink_debug_index; i = (i + 1) % GLINK_DEBUG_ENTRIES) {
      const glink_debug_entry& e = g_glink_debug_ring[i];
      if (e.category != GLINK_DEBUG_RPM_XPORT) continue;
      EXPECT_STREQ(e.xport, "RPM");
      EXPECT_STREQ(e.remote, "rpm");
      out.push_back({e.function, e.channel, e.status});
    }
    return out;
  };
  uint32_t from = g_glink_debug_index;
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("abc", &h), 0);
  EXPECT_EQ(since(from),
            (std::vector<Entry>{{"xport_rpm_send_cmd", "send cmd", 0x00010002},
                                {"xport_rpm_send_event", "Send event write ind", 24}}));
  from = g_glink_debug_index;
  const uint32_t r = phys_read32(x_->rx.desc), w = phys_read32(x_->rx.desc + 4);
  Poll();  // the peer's OPEN_ACK and OPEN, then the kernel's OPEN_ACK
  EXPECT_EQ(since(from),
            (std::vector<Entry>{{"xport_rpm_isr", "RPM ISR write ind", static_cast<int32_t>(w)},
                                {"xport_rpm_isr", "RPM ISR read ind", static_cast<int32_t>(r)},
                                {"xport_rpm_isr", "Cmd Rx", 0x00010004},
                                {"xport_rpm_isr", "Cmd Rx", 0x00070002},
                                {"xport_rpm_send_cmd", "send cmd", 0x00070004},
                                {"xport_rpm_send_event", "Send event write ind", 32}}));
}

TEST_F(GlinkTest, AFullFifoKeepsEightBytesFree) {
  Start(64, 0);
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("sigs", &h), 0);
  Poll();
  ASSERT_EQ(h->state, GLINK_OPENED);
  Peer().stalled = true;
  const uint32_t r = phys_read32(x_->tx.desc);
  int rc = 0;
  uint32_t sent = 0;
  while ((rc = glink_sigs_set(h, sent + 1)) == 0) ++sent;
  EXPECT_EQ(rc, GLINK_STATUS_OUT_OF_RESOURCES);
  const uint32_t w = TxWrite();
  const uint32_t free_space = w < r ? r - w : r + 64 - w;
  EXPECT_EQ(free_space, 8u);  // one more record would leave none
  EXPECT_NE(w, r);
  uint32_t sigs = 0;
  ASSERT_EQ(glink_sigs_local_get(h, &sigs), 0);
  EXPECT_EQ(sigs, sent);
}

// The transmit FIFO's write index lies in the message RAM beside the RPM's:
// one the kernel never wrote (off a record boundary, past the data) and a
// packet whose size does not fit a record's 32-bit size field are refused
// with no room, and nothing is written.
TEST_F(GlinkTest, TheTransmitFifoRefusesWhatItCannotHold) {
  Start();
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("sigs", &h), 0);
  Poll();
  ASSERT_EQ(h->state, GLINK_OPENED);
  const uint32_t size = x_->tx.size;
  const uint64_t after = x_->tx.desc + 8 + size;
  phys_write32(after, 0x5a5a5a5a);
  const uint32_t good = TxWrite();
  for (const uint32_t w : {size - 1, size - 4, good + 4, size, size + 8}) {
    SCOPED_TRACE(w);
    phys_write32(x_->tx.desc + 4, w);
    EXPECT_EQ(glink_sigs_set(h, 1), GLINK_STATUS_OUT_OF_RESOURCES);
    EXPECT_EQ(TxWrite(), w);
    EXPECT_EQ(phys_read32(after), 0x5a5a5a5au);
  }
  phys_write32(x_->tx.desc + 4, good);
  const char data[8] = "abcdefg";
  EXPECT_EQ(glink_txv(h, nullptr, data, (size_t{1} << 32) + 5, 0), GLINK_STATUS_OUT_OF_RESOURCES);
  EXPECT_EQ(TxWrite(), good);
  EXPECT_EQ(glink_txv(h, nullptr, data, 5, 0), 0);
  EXPECT_EQ(TxWrite(), good + 24);
}

TEST_F(GlinkTest, APacketWrappingAtTheFifoEndComesInTwoPieces) {
  Start(0, 64);
  Client c;
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("data", &h, &c), 0);
  Poll();
  ASSERT_EQ(h->state, GLINK_OPENED);
  // Signals move both receive indexes to 40 (the open's two records took 24).
  const uint32_t sigs = 5;
  for (uint32_t r = phys_read32(x_->rx.desc); r != 40; r = phys_read32(x_->rx.desc)) {
    ASSERT_TRUE(rpm_peer_send(&Peer(), XPORT_RPM_SIGNALS | kRpmPeerChannelId << 16, &sigs, 4));
    Poll();
  }
  uint32_t remote = 0;
  ASSERT_EQ(glink_sigs_remote_get(h, &remote), 0);
  EXPECT_EQ(remote, 5u);
  // 16 header bytes at 40..55, then 24 data bytes: 8 at the end, 16 from 0.
  uint8_t body[12 + 24];
  const uint32_t header[3] = {0, 24, 0};
  std::memcpy(body, header, 12);
  for (int i = 0; i < 24; ++i) body[12 + i] = static_cast<uint8_t>(0xa0 + i);
  ASSERT_TRUE(
      rpm_peer_send(&Peer(), XPORT_RPM_TX_DATA | kRpmPeerChannelId << 16, body, sizeof(body)));
  Poll();
  ASSERT_EQ(c.pieces.size(), 2u);
  EXPECT_EQ(c.pieces[0].size(), 8u);
  EXPECT_EQ(c.pieces[1].size(), 16u);
  EXPECT_EQ(c.pieces[0][0], 0xa0);
  EXPECT_EQ(c.pieces[1][0], 0xa8);
  EXPECT_EQ(c.pieces[1][15], 0xb7);
  EXPECT_EQ(phys_read32(x_->rx.desc), 16u);  // past the record, wrapped
}

// Records the RPM could not have written stop the kernel in its endless
// loop (seen here as the watchdog-like alarm ending the spinning process)
// instead of being read past the write index.
TEST_F(GlinkTest, MalformedReceiveRecordsStopTheKernel) {
  Start();
  glink_handle_type h = nullptr;
  ASSERT_EQ(Open("data", &h), 0);
  Poll();
  ASSERT_EQ(h->state, GLINK_OPENED);
  struct {
    const char* what;
    uint32_t words[4];
    uint32_t write_index;  // relative to the record
  } cases[] = {
      {"a packet longer than what was written", {XPORT_RPM_TX_DATA | 7u << 16, 0, 0xd0, 0}, 40},
      {"an unknown command", {0x10, 0, 0, 0}, 8},
      {"an unaligned write index", {XPORT_RPM_SIGNALS | 7u << 16, 0, 0, 0}, 12},
      {"a name longer than the FIFO", {XPORT_RPM_OPEN | 9u << 16, 0x400, 0, 0}, 16},
  };
  for (const auto& c : cases) {
    const uint32_t r = phys_read32(x_->rx.desc);
    EXPECT_EXIT(
        {
          for (uint32_t i = 0; i < 4; ++i) {
            phys_write32(x_->rx.desc + 8 + (r + 4 * i) % x_->rx.size, c.words[i]);
          }
          phys_write32(x_->rx.desc + 4, (r + c.write_index) % x_->rx.size);
          alarm(1);
          Poll();
          _exit(0);
        },
        ::testing::KilledBySignal(SIGALRM), "")
        << c.what;
  }
}

}  // namespace
