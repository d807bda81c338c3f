#include "platform/normal_world/normal_world.h"

#include <gtest/gtest.h>

#include <cstring>

#include "secure/access/ac_range.h"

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

}  // namespace
