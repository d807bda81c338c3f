// The RPM request driver end to end: glink and the RPM transport over the
// RPM peer model, which records every request message and acknowledges as
// told. Scenarios that need the RPM to act while the kernel waits run the
// peer's side on a second host thread (the RPM is a processor of its own).
#include "secure/kernel/rpm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/soc/rpm_peer_model.h"
#include "secure/kernel/clk.h"
#include "secure/kernel/glink.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/xport_rpm.h"

namespace {

using ::testing::ExitedWithCode;

constexpr uint32_t kSmpa = 0x61706d73;  // "smpa"
constexpr uint32_t kCorn = 0x6e726f63;  // "corn"
constexpr uint32_t kKhz = 0x7a484b;

class RpmTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    glink_core_reset();
    xport_rpm_reset();
    rpm_reset();
    peer_.Attach();
    glink_core_init();
    ASSERT_EQ(xport_rpm_init(), 0);
    rpm_init();
    // The start-up's corner vote went out first.
    ASSERT_EQ(Peer().request_count, 1u);
    first_ = 1;
  }
  rpm_peer& Peer() { return peer_.peer(); }
  uint32_t Count() {
    std::lock_guard<std::mutex> l(peer_.Lock());
    return Peer().request_count;
  }
  // The requests received since the start-up's.
  const rpm_peer_request& Request(uint32_t i) { return Peer().requests[(first_ + i) % 64]; }
  uint32_t Received() { return Count() - first_; }
  static void Post(uint32_t type, uint32_t id, uint32_t set, uint32_t key, uint32_t value) {
    const rpm_kvp kvp = {key, 4, &value};
    rpm_post_request(type, id, set, &kvp);
  }
  // Waits (on the RPM's thread) until n requests have arrived.
  void AwaitRequests(uint32_t n) {
    while (Count() < first_ + n) std::this_thread::yield();
  }
  void Release(uint32_t msg_id) {
    std::lock_guard<std::mutex> l(peer_.Lock());
    rpm_peer_release(&Peer(), &msg_id, 1);
  }

  soc::RpmPeerModel peer_;
  uint32_t first_ = 0;
};

TEST_F(RpmTest, MessagesCarryTheRequestAndOnlyChanges) {
  Post(kSmpa, 1, RPM_ACTIVE_SET, kCorn, 3);
  ASSERT_EQ(Received(), 1u);
  const rpm_peer_request& q = Request(0);
  EXPECT_EQ(q.service, 0x716572u);
  EXPECT_EQ(q.msg_id, 2u);  // the start-up's vote was 1
  EXPECT_EQ(q.set, 0u);
  EXPECT_EQ(q.type, kSmpa);
  EXPECT_EQ(q.id, 1u);
  EXPECT_EQ(q.data_len, 12u);
  EXPECT_EQ(q.key, kCorn);
  EXPECT_EQ(q.value, 3u);
  EXPECT_EQ(q.pairs, 1u);
  // The same value again sends nothing; another value does.
  Post(kSmpa, 1, RPM_ACTIVE_SET, kCorn, 3);
  EXPECT_EQ(Received(), 1u);
  Post(kSmpa, 1, RPM_ACTIVE_SET, kCorn, 4);
  EXPECT_EQ(Received(), 2u);
  EXPECT_EQ(rpm_requests_in_flight(), 0u);
  // Resources are kept apart by type and id.
  Post(kSmpa, 2, RPM_ACTIVE_SET, kCorn, 4);
  Post(0x316b6c63, 1, RPM_ACTIVE_SET, kKhz, 4);
  EXPECT_EQ(Received(), 4u);
}

TEST_F(RpmTest, TheSleepSetWaitsForItsFlush) {
  Post(kSmpa, 1, RPM_SLEEP_SET, kCorn, 2);
  Post(kSmpa, 2, RPM_SLEEP_SET, kCorn, 5);
  EXPECT_EQ(Received(), 0u);
  EXPECT_EQ(rpm_flush_set(2), 0u);
  const uint32_t last = rpm_flush_set(RPM_SLEEP_SET);
  EXPECT_EQ(last, 3u);
  ASSERT_EQ(Received(), 2u);
  EXPECT_EQ(Request(0).set, 1u);
  EXPECT_EQ(Request(1).value, 5u);
  EXPECT_EQ(rpm_flush_set(RPM_SLEEP_SET), 0u);  // nothing dirty any more
  // The active set of the same resource is its own.
  Post(kSmpa, 1, RPM_ACTIVE_SET, kCorn, 2);
  EXPECT_EQ(Received(), 3u);
}

// Two sleep-set requests in flight, held by the RPM: an active request waits
// in the deferred list until one of them is acknowledged.
TEST_F(RpmTest, AThirdActiveRequestWaitsWhileTwoAreInFlight) {
  Peer().hold_acks = true;
  Post(kSmpa, 1, RPM_SLEEP_SET, kCorn, 1);
  Post(kSmpa, 2, RPM_SLEEP_SET, kCorn, 1);
  ASSERT_EQ(rpm_flush_set(RPM_SLEEP_SET), 3u);
  ASSERT_EQ(rpm_requests_in_flight(), 2u);
  std::atomic<uint32_t> seen_before_ack{0};
  std::thread rpm([&] {
    AwaitRequests(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen_before_ack = Received();  // the third is still deferred
    Release(3);
    AwaitRequests(3);
    Release(2);
    Release(4);
  });
  Post(kSmpa, 3, RPM_ACTIVE_SET, kCorn, 1);
  rpm.join();
  EXPECT_EQ(seen_before_ack.load(), 2u);
  ASSERT_EQ(Received(), 3u);
  EXPECT_EQ(Request(2).msg_id, 4u);
  EXPECT_EQ(rpm_requests_in_flight(), 0u);
}

// The newer of two requests is acknowledged first: its waiter stays until
// the older one is acknowledged too.
TEST_F(RpmTest, AnEarlyAcknowledgementDoesNotReleaseItsWaiter) {
  Peer().hold_acks = true;
  Post(kSmpa, 1, RPM_SLEEP_SET, kCorn, 1);
  ASSERT_EQ(rpm_flush_set(RPM_SLEEP_SET), 2u);
  std::atomic<bool> returned{false};
  std::atomic<bool> early{false};
  std::thread rpm([&] {
    AwaitRequests(2);
    Release(3);  // the newer one, whose poster waits
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    early = returned.load();
    Release(2);
  });
  Post(kSmpa, 2, RPM_ACTIVE_SET, kCorn, 1);
  returned = true;
  rpm.join();
  EXPECT_FALSE(early.load());
  EXPECT_EQ(rpm_requests_in_flight(), 0u);
}

TEST_F(RpmTest, AnUnknownAcknowledgementIsFatal) {
  Peer().corrupt_acks = 1;
  EXPECT_EXIT(Post(kSmpa, 1, RPM_ACTIVE_SET, kCorn, 1), ExitedWithCode(soc::kHaltExitStatus),
              "halt 44");
}

// Bus votes go to the RPM as rates of its clocks once the RPM is ready.
TEST_F(RpmTest, BusVotesSetRpmClockRates) {
  struct Rate {
    uint32_t type, id, key, value;
  };
  auto rates_since = [&](uint32_t from) {
    std::vector<Rate> out;
    for (uint32_t i = from; i < Received(); ++i) {
      const rpm_peer_request& q = Request(i);
      out.push_back({q.type, q.id, q.key, q.value});
    }
    return out;
  };
  auto has = [](const std::vector<Rate>& rates, uint32_t type, uint32_t id, uint32_t value) {
    for (const Rate& r : rates) {
      if (r.type == type && r.id == id && r.value == value) return true;
    }
    return false;
  };
  constexpr uint32_t kClk1 = 0x316b6c63, kClk2 = 0x326b6c63, kCe = 0x6563, kAggr = 0x72676761;
  // Level 0 with nothing voted still sets BIMC to 0.
  ASSERT_EQ(tzbsp_bus_vote("c", 1, 1, 0, 0), 0);
  EXPECT_TRUE(has(rates_since(0), kClk2, 0, 0));
  struct {
    uint32_t level, snoc, ce;
  } levels[] = {{1, 50000, 42000}, {2, 100000, 85000}, {3, 150000, 171000}};
  for (const auto& l : levels) {
    const uint32_t from = Received();
    ASSERT_EQ(tzbsp_bus_vote("c", 1, 1, l.level, 0), 0) << l.level;
    const std::vector<Rate> r = rates_since(from);
    EXPECT_TRUE(has(r, kClk1, 1, l.snoc)) << l.level;
    EXPECT_TRUE(has(r, kCe, 0, l.ce)) << l.level;
    if (l.level == 1) {
      EXPECT_TRUE(has(r, kClk2, 0, 528000));
      EXPECT_TRUE(has(r, kAggr, 1, 1));
    }
  }
  // A lower level keeps the rates; the last release sets them to 0.
  uint32_t from = Received();
  ASSERT_EQ(tzbsp_bus_vote("c", 1, 1, 1, 0), 0);
  EXPECT_EQ(Received(), from);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(tzbsp_bus_vote("c", 1, 1, 0, 0), 0);
  const std::vector<Rate> r = rates_since(from);
  EXPECT_TRUE(has(r, kClk1, 1, 0));
  EXPECT_TRUE(has(r, kCe, 0, 0));
  EXPECT_TRUE(has(r, kAggr, 1, 0));
  EXPECT_TRUE(has(r, kClk2, 0, 0));
  EXPECT_EQ(Request(Received() - 1).key, kKhz);
  // An RPM clock's rate set directly.
  const tzbsp_rpm_clk* qdss = nullptr;
  ASSERT_EQ(tzbsp_rpm_clk_lookup("/clk/qdss", &qdss), 0);
  ASSERT_EQ(tzbsp_rpm_clk_set(qdss, 1), 0);
  EXPECT_EQ(Request(Received() - 1).key, 0x54415453u);
}

}  // namespace
