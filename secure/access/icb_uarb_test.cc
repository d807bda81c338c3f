// Bus arbiter clients over the kernel's route table in blob 0 and a device
// maker's in blob 1, against the RPM peer model: the "bmas"/"bslv" requests
// each vote posts and the node totals it keeps.
#include "secure/access/icb_uarb.h"

#include <gtest/gtest.h>

#include <mutex>
#include <tuple>
#include <vector>

#include "platform/soc/rpm_peer_model.h"
#include "secure/kernel/glink.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/rpm.h"
#include "secure/kernel/xport_rpm.h"

namespace {

constexpr uint64_t kTable = 0x066a0000;  // where the fixture's info points
constexpr uint64_t kRouteA = kTable + 0x100, kRouteB = kTable + 0x200;
constexpr uint64_t kHopsA = kTable + 0x300, kHopsB = kTable + 0x400;
constexpr uint64_t kNodes = kTable + 0x600;

class UarbTest : public KernelTest {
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
    first_ = Count();
  }
  uint32_t Count() {
    std::lock_guard<std::mutex> l(peer_.Lock());
    return peer_.peer().request_count;
  }
  // {type, resource id, value} of the requests since the last call.
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> Posted() {
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> v;
    const uint32_t n = Count();
    for (uint32_t i = first_; i < n; ++i) {
      const rpm_peer_request& q = peer_.peer().requests[i % 64];
      EXPECT_EQ(q.key, UARB_KEY_BW);
      v.emplace_back(q.type, q.id, q.value);
    }
    first_ = n;
    return v;
  }
  soc::RpmPeerModel peer_;
  uint32_t first_ = 0;
};

// A device maker's route table in blob 1, ahead of the kernel's own.
class UarbBlobOneTest : public UarbTest {
 protected:
  void SetUp() override {
    UarbTest::SetUp();
    LoadDevcfgFixture("devcfg_fixture_uarb");
    // Route A: master 23 to slave 26, hops (23, none), (136, 142), (111, 26);
    // route B: 41 to 26, hops (41, 139), (117, 142), (111, 26). Nodes of one
    // resource id are one record.
    const uint32_t ids[] = {23, 136, 142, 111, 26, 41, 139, 117};
    for (uint32_t i = 0; i < 8; ++i) *Node(ids[i]) = {ids[i], 0, 0};
    auto* routes = static_cast<uint64_t*>(phys_ptr(kTable, 16));
    routes[0] = kRouteA;
    routes[1] = kRouteB;
    *static_cast<uarb_route*>(phys_ptr(kRouteA, 24)) = {23, 26, 3, 0, kHopsA};
    *static_cast<uarb_route*>(phys_ptr(kRouteB, 24)) = {41, 26, 3, 0, kHopsB};
    auto* a = static_cast<uarb_hop*>(phys_ptr(kHopsA, 48));
    a[0] = {NodePa(23), 0};
    a[1] = {NodePa(136), NodePa(142)};
    a[2] = {NodePa(111), NodePa(26)};
    auto* b = static_cast<uarb_hop*>(phys_ptr(kHopsB, 48));
    b[0] = {NodePa(41), NodePa(139)};
    b[1] = {NodePa(117), NodePa(142)};
    b[2] = {NodePa(111), NodePa(26)};
    ASSERT_EQ(tzbsp_icb_uarb_init(), 1);
  }
  static uint64_t NodePa(uint32_t id) {
    const uint32_t ids[] = {23, 136, 142, 111, 26, 41, 139, 117};
    for (uint32_t i = 0; i < 8; ++i) {
      if (ids[i] == id) return kNodes + 16 * i;
    }
    return 0;
  }
  static uarb_node* Node(uint32_t id) { return static_cast<uarb_node*>(phys_ptr(NodePa(id), 16)); }
};

using Posts = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;
constexpr uint32_t kMas = UARB_RESOURCE_MASTER, kSlv = UARB_RESOURCE_SLAVE;

TEST_F(UarbBlobOneTest, VotesPostEveryNodeOfTheRoute) {
  EXPECT_EQ(tzbsp_icb_uarb_init(), 0);  // read once
  EXPECT_EQ(icb_uarb_client_create(23, 0), nullptr);
  uarb_client* a = icb_uarb_client_create(23, 26);
  uarb_client* b = icb_uarb_client_create(41, 26);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint64_t hundred = 100, fifty = 50;
  ASSERT_EQ(icb_uarb_request(a, &hundred), 1);
  // The first hop has no slave node: only its master side is posted.
  EXPECT_EQ(
      Posted(),
      (Posts{
          {kMas, 23, 100}, {kMas, 136, 100}, {kSlv, 142, 100}, {kMas, 111, 100}, {kSlv, 26, 100}}));
  ASSERT_EQ(icb_uarb_request(b, &fifty), 1);
  EXPECT_EQ(Posted(), (Posts{{kMas, 41, 50},
                             {kSlv, 139, 50},
                             {kMas, 117, 50},
                             {kSlv, 142, 150},
                             {kMas, 111, 150},
                             {kSlv, 26, 150}}));
  // The same vote again leaves every total as it was.
  ASSERT_EQ(icb_uarb_request(a, &hundred), 1);
  EXPECT_EQ(Node(142)->total, 150u);
  EXPECT_EQ(Node(23)->total, 100u);
  EXPECT_EQ(icb_uarb_request(nullptr, &hundred), 0);
  EXPECT_EQ(icb_uarb_request(a, nullptr), 0);
  ASSERT_EQ(icb_uarb_client_release(a), 1);
  EXPECT_EQ(Node(142)->total, 50u);
  EXPECT_EQ(Node(23)->total, 0u);
  ASSERT_EQ(icb_uarb_client_release(b), 1);
  EXPECT_EQ(Node(26)->total, 0u);
}

TEST_F(UarbTest, WithoutARouteTableNothingIsVoted) {
  icb_uarb_reset();  // the table not read
  EXPECT_EQ(icb_uarb_client_create(23, 26), nullptr);
  uarb_client c = {23, 26, kRouteA, 0};
  const uint64_t v = 5;
  EXPECT_EQ(icb_uarb_request(&c, &v), 0);
  EXPECT_TRUE(Posted().empty());
}

// The kernel's own table: six routes, every hop (master node, slave node)
// by resource id, 0 for no node. A vote on each route posts each of its
// nodes once, in hop order, master side first.
TEST_F(UarbTest, BlobZeroRoutesPostEveryNodeOfTheirPath) {
  constexpr uint32_t kNone = ~0u;
  const struct {
    uint32_t master, slave;
    std::vector<std::pair<uint32_t, uint32_t>> hops;
  } routes[] = {
      {41, 0, {{41, 139}, {117, 142}, {111, 24}, {3, 0}}},
      {41, 26, {{41, 139}, {117, 142}, {111, 26}}},
      {39, 0, {{39, 139}, {117, 142}, {111, 24}, {3, 0}}},
      {39, 26, {{39, 139}, {117, 142}, {111, 26}}},
      {23, 0, {{23, kNone}, {136, 142}, {111, 24}, {3, 0}}},
      {23, 26, {{23, kNone}, {136, 142}, {111, 26}}},
  };
  ASSERT_EQ(tzbsp_icb_uarb_init(), 1);
  uint64_t bw = 1000;
  for (const auto& r : routes) {
    SCOPED_TRACE(testing::Message() << r.master << " to " << r.slave);
    uarb_client* c = icb_uarb_client_create(r.master, r.slave);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bandwidth, 0u);
    ++bw;
    ASSERT_EQ(icb_uarb_request(c, &bw), 1);
    Posts want;
    for (const auto& hop : r.hops) {
      want.emplace_back(kMas, hop.first, bw);
      if (hop.second != kNone) want.emplace_back(kSlv, hop.second, bw);
    }
    EXPECT_EQ(Posted(), want);
    ASSERT_EQ(icb_uarb_client_release(c), 1);
    for (auto& p : want) std::get<2>(p) = 0;
    EXPECT_EQ(Posted(), want);
  }
  EXPECT_EQ(icb_uarb_client_create(41, 24), nullptr);  // a hop, not a route
  EXPECT_EQ(icb_uarb_client_create(0, 41), nullptr);
}

// Routes through one node add into one total.
TEST_F(UarbTest, BlobZeroRoutesShareTheirNodes) {
  ASSERT_EQ(tzbsp_icb_uarb_init(), 1);
  uarb_client* a = icb_uarb_client_create(41, 0);
  uarb_client* b = icb_uarb_client_create(39, 26);
  uarb_client* c = icb_uarb_client_create(23, 26);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  const uint64_t hundred = 100, fifty = 50, seven = 7;
  ASSERT_EQ(icb_uarb_request(a, &hundred), 1);
  ASSERT_EQ(icb_uarb_request(b, &fifty), 1);
  EXPECT_EQ(Posted(), (Posts{{kMas, 41, 100},
                             {kSlv, 139, 100},
                             {kMas, 117, 100},
                             {kSlv, 142, 100},
                             {kMas, 111, 100},
                             {kSlv, 24, 100},
                             {kMas, 3, 100},
                             {kSlv, 0, 100},
                             {kMas, 39, 50},
                             {kSlv, 139, 150},
                             {kMas, 117, 150},
                             {kSlv, 142, 150},
                             {kMas, 111, 150},
                             {kSlv, 26, 50}}));
  ASSERT_EQ(icb_uarb_request(c, &seven), 1);
  EXPECT_EQ(
      Posted(),
      (Posts{{kMas, 23, 7}, {kMas, 136, 7}, {kSlv, 142, 157}, {kMas, 111, 157}, {kSlv, 26, 57}}));
  for (uarb_client* k : {a, b, c}) ASSERT_EQ(icb_uarb_client_release(k), 1);
}

}  // namespace
