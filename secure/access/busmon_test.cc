#include "secure/access/busmon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/soc/busmon_model.h"
#include "platform/soc/soc.h"

namespace {

// The monitor's filter as its description gives it, kept apart from the
// service's code: the fraction of 256 that the filtered busy measure reaches
// when the window of `ticks` ends.
// The monitor's filter sample by sample, as its rules read.
uint32_t ReferenceFilter(uint64_t b, uint64_t ticks, uint32_t rise_shift, uint32_t fall_shift,
                         uint64_t period) {
  uint64_t rise = rise_shift < 64 ? uint64_t{1000000} >> rise_shift : 0;
  uint64_t fall = fall_shift < 64 ? uint64_t{1000000} >> fall_shift : 0;
  uint64_t busy = 0, idle = 0, e = 0;
  for (;;) {
    uint64_t ratio = busy == 0 ? 0 : 10000 * busy / (busy + idle);
    if (ratio < b) {
      e = e * (1000000 - rise) / 1000000 + rise;
      busy += period;
    } else {
      e = e * (1000000 - fall) / 1000000;
      idle += period;
    }
    if (busy + idle >= ticks) break;
  }
  return static_cast<uint32_t>(e * 256 / 1000000);
}

uint32_t ReferenceThreshold(uint64_t b, uint64_t window_us, uint32_t rise_shift,
                            uint32_t fall_shift, uint64_t period) {
  if (window_us * 19200000 < 1000000) return 0;
  return ReferenceFilter(b, window_us * 19200000 / 1000000, rise_shift, fall_shift, period);
}

struct Answer {
  int rc;
  uint64_t r[3];
};

class BusmonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    soc::Reset();
    busmon_reset();
    model_.Attach();
    model_.SetPortClock(5000);  // 10^10 / 5000 / 2 = 1 MHz on channel 0
  }

  Answer Call(std::vector<uint64_t> a) {
    a.resize(6, 0);
    Answer out = {0, {7, 7, 7}};
    out.rc = tzbsp_busmon_smc(a[0], a[1], a[2], a[3], a[4], a[5], out.r);
    return out;
  }

  // Every configuration word of channel c, the last one starting it.
  void Configure(uint32_t c, uint64_t limit = 10) {
    ASSERT_EQ(Call({5, c, 1, 3}).rc, 0);
    ASSERT_EQ(Call({6, c, 2, 1, 200}).rc, 0);
    ASSERT_EQ(Call({7, c, 500, 2000}).rc, 0);  // kHz x unit
    for (uint64_t k = 0; k < 3; ++k) {
      ASSERT_EQ(Call({8 + k, c, 3000 + 1000 * k, 3500 + 1000 * k}).rc, 0);
      ASSERT_EQ(Call({11 + k, c, 100, 100}).rc, 0);
      ASSERT_EQ(Call({14 + k, c, 1000, 1000}).rc, 0);
    }
    ASSERT_EQ(Call({17, c, 800}).rc, 0);
    EXPECT_FALSE(g_busmon.channel[c].configured);
    ASSERT_EQ(Call({18, c, 2, 1, limit, 1}).rc, 0);
    EXPECT_TRUE(g_busmon.channel[c].configured);
  }

  soc::BusmonModel model_;
};

TEST_F(BusmonTest, CommandAnswers) {
  struct Case {
    const char* what;
    std::vector<uint64_t> args;
    int rc;
    uint64_t r0, r1, r2;
  } cases[] = {
      {"version at unit 1000", {0}, 0, 0x00020000, 0xdddddddd, 0xdddddddd},
      {"poll, nothing pending", {1}, 0, 0xffffffff, 0, 0xdddddddd},
      {"acknowledge a channel not enabled", {2, 0}, -1, 7, 7, 7},
      {"stop a channel not enabled", {4, 1}, -1, 7, 7, 7},
      {"channel 2", {6, 2, 1, 1, 1}, -1, 7, 7, 7},
      {"three counters", {5, 0, 3, 1, 2}, -1, 7, 7, 7},
      {"counter index 32", {5, 0, 1, 32}, -1, 7, 7, 7},
      {"second index 32", {5, 0, 2, 1, 32}, -1, 7, 7, 7},
      {"start unconfigured", {3, 0, 100}, -1, 7, 7, 7},
      {"event selection, not its counter", {19, 0, 4, 1, 1, 1}, -1, 7, 7, 7},
      {"command 21", {21}, -1, 7, 7, 7},
      {"unit 1", {20, 0}, 0, 0xdddddddd, 0xdddddddd, 0xdddddddd},
      {"version at unit 1", {0}, 0, 0x00010010, 0xdddddddd, 0xdddddddd},
  };
  for (const Case& c : cases) {
    Answer a = Call(c.args);
    EXPECT_EQ(a.rc, c.rc) << c.what;
    EXPECT_EQ(a.r[0], c.r0) << c.what;
    EXPECT_EQ(a.r[1], c.r1) << c.what;
    EXPECT_EQ(a.r[2], c.r2) << c.what;
  }
  // The refused counter commands changed nothing.
  EXPECT_EQ(g_busmon.channel[0].config.counters, 0u);
  EXPECT_EQ(g_busmon.channel[0].counter[0], 0u);
  EXPECT_EQ(g_busmon.requests, sizeof(cases) / sizeof(cases[0]));
  uint64_t null_results = tzbsp_busmon_smc(0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(static_cast<int>(null_results), -18);
}

TEST_F(BusmonTest, RequestHistory) {
  for (uint64_t i = 1; i <= 41; ++i) Call({21, i});
  EXPECT_EQ(g_busmon.first[23].arg[0], 24u);
  EXPECT_EQ(g_busmon.ring[1].arg[0], 26u);
  EXPECT_EQ(g_busmon.ring[15].arg[0], 40u);
  EXPECT_EQ(g_busmon.ring[0].arg[0], 41u);  // the 25th, then the 41st
  EXPECT_EQ(g_busmon.ring_index, 1u);
  EXPECT_EQ(g_busmon.ring[0].result[0], BUSMON_NO_RESULT);
}

TEST_F(BusmonTest, ConfigurationStartsTheChannel) {
  Configure(0);
  const busmon_channel& ch = g_busmon.channel[0];
  EXPECT_EQ(g_busmon.enabled, 1u);
  EXPECT_EQ(ch.counter_mask, 1u << 3);
  EXPECT_EQ(model_.At(0x00408278), 0x704u);
  EXPECT_EQ(model_.At(0x0004a000 + 0x100 + 16 * 3), (1u | 2u << 4 | 200u << 8));
  EXPECT_EQ(model_.At(0x0004a000 + 0x50), 1u << 3);
  EXPECT_EQ(model_.At(0x0004a000 + 0x24), 1u << 3);
  EXPECT_EQ(model_.At(0x0004a000 + 0x60), ~(1u << 3));  // all held but its own
  // 1 MHz: above the low threshold of 500 kHz, not above 2000 kHz: selector
  // 2, so T1[2] = 4000 below and T1[3] = 4500 above.
  // The reference bandwidth itself is not below the reference: window T3.
  uint32_t lower = ReferenceThreshold(4000, 1000, 2, 1, 200);
  uint32_t upper = ReferenceThreshold(4500, 1000, 2, 1, 200);
  EXPECT_EQ(model_.At(0x0004a000 + 0x104 + 16 * 3), lower << 16 | upper << 24);
  EXPECT_NE(upper, 0u);

  // A re-vote below the reference takes the T2 windows.
  ASSERT_EQ(Call({3, 0, 100}).rc, 0);
  EXPECT_EQ(model_.At(0x0004a000 + 0x104 + 16 * 3), ReferenceThreshold(4000, 100, 2, 1, 200) << 16 |
                                                        ReferenceThreshold(4500, 100, 2, 1, 200)
                                                            << 24);
  // A zero word later unconfigures the channel: starting then fails.
  ASSERT_EQ(Call({17, 0, 0}).rc, 0);
  EXPECT_EQ(Call({3, 0, 100}).rc, -1);
}

TEST_F(BusmonTest, AFilterAtFullScaleGivesTheTopThreshold) {
  // Rise shift 0 over a busy threshold above 100%: the filter ends at full
  // scale, 256 of 256, which the 8-bit threshold fields hold as 255 (a field
  // of 0 would raise events at any load).
  Configure(0);
  ASSERT_EQ(Call({6, 0, 0, 1, 200}).rc, 0);
  for (uint64_t k = 0; k < 3; ++k) ASSERT_EQ(Call({8 + k, 0, 20000, 20000}).rc, 0);
  ASSERT_EQ(ReferenceThreshold(20000, 100, 0, 1, 200), 256u);
  ASSERT_EQ(Call({3, 0, 100}).rc, 0);
  EXPECT_EQ(model_.At(0x0004a000 + 0x104 + 16 * 3), 0xffu << 16 | 0xffu << 24);
}

TEST_F(BusmonTest, TwoCountersAndEventSelection) {
  ASSERT_EQ(Call({5, 1, 2, 4, 9}).rc, 0);
  Configure(1);  // sets the count back to one counter (3)
  ASSERT_EQ(Call({5, 1, 2, 4, 9}).rc, 0);
  EXPECT_EQ(g_busmon.channel[1].counter_mask, (1u << 4) | (1u << 9));
  ASSERT_EQ(Call({19, 1, 9, 0x85, 0xf, 7}).rc, 0);
  EXPECT_EQ(model_.At(0x007a701c + 4 * 9), 0x05u | 7u << 8 | 3u << 12 | 0xc0000000u);
  model_.NarrowSelector(4);
  EXPECT_EQ(Call({19, 1, 4, 1, 1, 1}).rc, -1);
  EXPECT_EQ(Call({19, 1, 3, 1, 1, 1}).rc, -1);
}

TEST_F(BusmonTest, RefusedPortCountsAFailure) {
  model_.RefusePort(0);
  Configure(0);
  EXPECT_EQ(g_busmon.enabled, 0u);
  EXPECT_EQ(g_busmon.failures, 1u);
  EXPECT_EQ(Call({3, 0, 100}).rc, -1);
  EXPECT_EQ(g_busmon.failures, 2u);
}

TEST_F(BusmonTest, EventsGrowUsageUpToTheLimit) {
  Configure(0, /*limit=*/10);
  model_.RaiseEvents(1u << 3);
  // Step 2 x 10^6; first event adds one step, later ones count x multiplier
  // x step: 2, then +2, then +4 = 8, then +6 capped at 10 (x 10^6 / 1000).
  uint64_t expect[] = {2000, 4000, 8000, 10000, 10000};
  for (uint64_t want : expect) {
    Answer a = Call({1});
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.r[0], 0u);
    EXPECT_EQ(a.r[1], want);
  }
  EXPECT_EQ(g_busmon.channel[0].limit_reached, 1u);
  EXPECT_EQ(model_.At(0x0004a000 + 0x24) & (1u << 3), 0u);
  // Acknowledging takes the decrement off and enables the interrupt again.
  Answer a = Call({2, 0});
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.r[0], 9000u);
  EXPECT_EQ(model_.At(0x0004a000 + 0x24) & (1u << 3), 1u << 3);
  EXPECT_EQ(g_busmon.channel[0].events, 0u);
  // Stopping zeroes the channel.
  EXPECT_EQ(Call({4, 0}).rc, 0);
  EXPECT_EQ(g_busmon.enabled, 0u);
  EXPECT_EQ(g_busmon.channel[0].usage, 0u);
  EXPECT_FALSE(g_busmon.channel[0].configured);
}

TEST_F(BusmonTest, ThresholdAgainstTheReference) {
  struct Case {
    uint64_t busy, window_us;
    uint32_t rise, fall, period;
  } cases[] = {
      {5000, 1000, 2, 1, 200}, {100, 1000, 4, 4, 1000}, {9999, 50, 0, 0, 19},
      {0, 1000, 1, 3, 77},     {10000, 1000, 3, 2, 10}, {2500, 1, 5, 5, 1},
  };
  for (const Case& c : cases) {
    busmon_channel ch = {};
    ch.config.busy[0] = c.busy;
    ch.config.window_above[0] = c.window_us;
    ch.config.rise_shift = c.rise;
    ch.config.fall_shift = c.fall;
    ch.config.period = c.period;
    EXPECT_EQ(busmon_threshold(&ch, 0, 0),
              ReferenceThreshold(c.busy, c.window_us, c.rise, c.fall, c.period))
        << c.busy << " " << c.window_us;
    EXPECT_EQ(ch.cached, 1u);
  }
  // Shorter than one 19.2 MHz tick: 0, without a simulation.
  busmon_channel ch = {};
  ch.config.busy[0] = 5000;
  ch.config.window_above[0] = 0;
  ch.config.period = 1;
  EXPECT_EQ(busmon_threshold(&ch, 0, 0), 0u);
  // A zero period would never cover the window.
  EXPECT_EQ(busmon_simulate(5000, 1000, 1, 1, 0), 0u);
}

// The filter against its sample-by-sample form over busy thresholds (none,
// tiny, shares with long and short patterns, all, above all), filter shifts
// from the fastest to those that stop moving e, periods and windows from
// one sample to several hundred thousand: windows that end before e settles
// and long after it.
TEST_F(BusmonTest, FilterMatchesTheSampleBySampleFilter) {
  const uint64_t kBusy[] = {0, 1, 7, 2500, 3333, 5000, 9999, 10000, 10001, 70000};
  const uint32_t kShifts[][2] = {{0, 0},   {2, 1},  {1, 4},   {4, 4},  {8, 2}, {3, 13},
                                 {15, 15}, {16, 9}, {19, 18}, {20, 3}, {2, 40}};
  const uint64_t kPeriods[] = {1, 3, 200, 10007};
  const uint64_t kTicks[] = {0, 1, 2, 3, 19, 1000, 19200, 123457, 400000};
  for (uint64_t b : kBusy) {
    for (const auto& sh : kShifts) {
      for (uint64_t p : kPeriods) {
        for (uint64_t t : kTicks) {
          ASSERT_EQ(busmon_simulate(b, t, sh[0], sh[1], static_cast<uint32_t>(p)),
                    ReferenceFilter(b, t, sh[0], sh[1], p))
              << "busy " << b << " shifts " << sh[0] << "/" << sh[1] << " period " << p << " ticks "
              << t;
        }
      }
    }
  }
}

}  // namespace
