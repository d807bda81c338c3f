#include "platform/normal_world/normal_world.h"

#include <gtest/gtest.h>

#include <cstring>

#include "secure/access/ac_range.h"
#include "secure/security/quorvel_cert.h"

namespace {

using normal_world::NormalWorld;

TEST(NormalWorldTest, ArenasAreTheNormalWorldsAndSmcsReachTheDispatcher) {
  NormalWorld nw;
  EXPECT_TRUE(tzbsp_is_ns_range(NormalWorld::kArenaBase, NormalWorld::kArenaSize));
  EXPECT_TRUE(tzbsp_is_ns_range(NormalWorld::kAppRegionBase, NormalWorld::kAppRegionSize));
  const uint64_t a = nw.Alloc(20), b = nw.Alloc(1);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_EQ(b, a + 32);
  const char text[] = "bytes";
  const uint64_t c = nw.Put(text, sizeof(text));
  EXPECT_EQ(std::memcmp(nw.At(c), text, sizeof(text)), 0);
  EXPECT_EQ(nw.Alloc(NormalWorld::kArenaSize), 0u);  // beyond the arena
  // The call count of the dispatcher's general query, and an unknown id.
  EXPECT_EQ(nw.Smc(0x8200ff00).value, 81);
  EXPECT_EQ(nw.SmcWithLayout(0x02000999, 0, {}).value, -1);
}

TEST(NormalWorldTest, ListenersAreServedById) {
  NormalWorld nw;
  nw.RegisterListener(0x3000, [](uint8_t* buffer, size_t length) {
    for (size_t i = 0; i < length; ++i) buffer[i] ^= 0xff;
    return static_cast<int64_t>(length);
  });
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(nw.ServeListener(0x3000, buffer, sizeof(buffer)), 4);
  EXPECT_EQ(buffer[0], 0xfe);
  EXPECT_EQ(nw.ServeListener(0x2000, buffer, sizeof(buffer)), -1);
}

// The kernel's time request (the certificate checks' clock) travels through
// listener 11 and comes back with the harness's clock.
TEST(NormalWorldTest, TimeListenerAnswersFromItsClock) {
  NormalWorld nw;
  uint64_t seconds = 0;
  int rc = 99;
  // Before the normal world registers the listener the kernel gets no time.
  EXPECT_TRUE(nw.RunServingListeners([&] { rc = quorvel_get_utc_seconds(&seconds); }));
  EXPECT_EQ(rc, -1);

  ASSERT_EQ(nw.ServeTime(1767225600), 0);
  for (uint64_t now : {uint64_t{1767225600}, uint64_t{0x1234567890}}) {
    nw.SetClock(now);
    EXPECT_TRUE(nw.RunServingListeners([&] { rc = quorvel_get_utc_seconds(&seconds); }));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seconds, now);
  }
  // The service's status word is the result.
  nw.RegisterListener(NormalWorld::kTimeListener, [](uint8_t* buffer, size_t) -> int64_t {
    const uint32_t status = 7;
    std::memcpy(buffer + 12, &status, 4);
    return 0;
  });
  EXPECT_TRUE(nw.RunServingListeners([&] { rc = quorvel_get_utc_seconds(&seconds); }));
  EXPECT_EQ(rc, 7);
  // A failing send is returned as it is.
  nw.RegisterListener(NormalWorld::kTimeListener, [](uint8_t*, size_t) -> int64_t { return 5; });
  EXPECT_TRUE(nw.RunServingListeners([&] { rc = quorvel_get_utc_seconds(&seconds); }));
  EXPECT_EQ(rc, 5);
}

TEST(NormalWorldTest, TimeListenerBufferMustHoldTheRequest) {
  NormalWorld nw;
  ASSERT_EQ(nw.RegisterKernelListener(NormalWorld::kTimeListener, 15), 0);
  nw.RegisterListener(NormalWorld::kTimeListener, [](uint8_t*, size_t) -> int64_t { return 0; });
  uint64_t seconds = 0;
  int rc = 99;
  EXPECT_TRUE(nw.RunServingListeners([&] { rc = quorvel_get_utc_seconds(&seconds); }));
  EXPECT_EQ(rc, -1);
  // The listener was given back: another request goes through.
  EXPECT_TRUE(nw.RunServingListeners([&] { rc = quorvel_get_utc_seconds(&seconds); }));
  EXPECT_EQ(rc, -1);
}

}  // namespace
