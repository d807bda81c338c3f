#include "secure/kernel/timer.h"

#include <string>
#include <vector>

#include "platform/soc/timer_models.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/sysreg.h"

namespace {

constexpr uint64_t kTicksPerMs = 19200;

std::vector<std::string> g_fired;

void record(uint32_t arg, void* context) {
  (void)arg;
  g_fired.push_back(static_cast<const char*>(context));
}

class TimerTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_interim_v_reset();
    tzbsp_sw_timer_reset();
    soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, &frame_);
    AttachInterrupts();
    g_fired.clear();
  }

  // Moves the counter to the armed compare value and takes interrupt 65.
  void ExpireNext() {
    ASSERT_TRUE(frame_.enabled());
    frame_.set_counter(frame_.compare());
    const tzbsp_int_entry* isr = RegisteredIsr(TZBSP_TIMER1_IRQ);
    ASSERT_NE(isr, nullptr);
    isr->handler(isr->context);
  }

  soc::TimerFrameModel frame_;
};

TEST_F(TimerTest, ConversionsAt19_2MHz) {
  EXPECT_EQ(tzbsp_ticks_to_us(192), 10u);
  EXPECT_EQ(tzbsp_us_to_ticks(10), 192u);
  EXPECT_EQ(tzbsp_us_to_ticks(1000000), 19200000u);
  soc::Reg(SYSREG_CNTPCT_EL0) = 19200000;
  EXPECT_EQ(tzbsp_cur_time_us(), 1000000u);
  EXPECT_EQ(tzbsp_timer_get_us(2), 0u);
  EXPECT_EQ(tzbsp_timer_register_isr(2, tzbsp_sw_timer_expire, nullptr), -4);
}

TEST_F(TimerTest, Timer1CountSurvivesACarryBetweenHalves) {
  frame_.set_counter((uint64_t{5} << 32) | 0xffffffffu);
  frame_.TickAfterHighRead();
  // First pair reads (5, 0xffffffff); the second (6, 0): the second is taken.
  EXPECT_EQ(tzbsp_timer_get_us(1), tzbsp_ticks_to_us(uint64_t{6} << 32));
  frame_.set_counter((uint64_t{7} << 32) | 100);
  EXPECT_EQ(tzbsp_timer_get_us(1), tzbsp_ticks_to_us((uint64_t{7} << 32) | 100));
}

TEST_F(TimerTest, ArmTimer0WritesCompareFromNow) {
  soc::Reg(SYSREG_CNTPCT_EL0) = 1000;
  tzbsp_timer_arm(0, 10);
  EXPECT_EQ(soc::Reg(SYSREG_CNTPS_CVAL_EL1), 1192u);
  EXPECT_EQ(soc::Reg(SYSREG_CNTPS_CTL_EL1), 1u);
  tzbsp_timer_disarm(0);
  EXPECT_EQ(soc::Reg(SYSREG_CNTPS_CTL_EL1), 0u);
}

TEST_F(TimerTest, FirstStartRegistersTheInterruptAndArmsTimer1) {
  frame_.set_counter(1000);
  void* h = nullptr;
  ASSERT_EQ(tzbsp_sw_timer_start(5, record, const_cast<char*>("a"), &h), 0);
  const tzbsp_int_entry* isr = RegisteredIsr(TZBSP_TIMER1_IRQ);
  ASSERT_NE(isr, nullptr);
  EXPECT_EQ(isr->handler, &tzbsp_sw_timer_expire);
  EXPECT_EQ(IsrStatName(TZBSP_TIMER1_IRQ), "TWTIMER");
  EXPECT_EQ(isr->flags, 0u);
  EXPECT_FALSE(gic_.Edge(TZBSP_TIMER1_IRQ));
  EXPECT_TRUE(gic_.Enabled(TZBSP_TIMER1_IRQ));
  EXPECT_EQ(frame_.compare(), 1000 + 5 * kTicksPerMs);
  EXPECT_TRUE(frame_.enabled());
}

TEST_F(TimerTest, DeltaListOrdersByExpiry) {
  void* h[3];
  ASSERT_EQ(tzbsp_sw_timer_start(30, record, const_cast<char*>("30"), &h[0]), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("10"), &h[1]), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(20, record, const_cast<char*>("20"), &h[2]), 0);
  auto* t10 = static_cast<tzbsp_sw_timer*>(h[1]);
  auto* t20 = static_cast<tzbsp_sw_timer*>(h[2]);
  auto* t30 = static_cast<tzbsp_sw_timer*>(h[0]);
  EXPECT_EQ(t10->delta, 10000u);
  EXPECT_EQ(t20->delta, 10000u);
  EXPECT_EQ(t30->delta, 10000u);
  EXPECT_EQ(t10->next, t20);
  EXPECT_EQ(t20->next, t30);
  EXPECT_EQ(frame_.compare(), 10 * kTicksPerMs) << "the 10 ms timer arms the hardware";

  ExpireNext();
  ExpireNext();
  ExpireNext();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_FALSE(frame_.enabled()) << "an empty list disarms timer 1";
  EXPECT_FALSE(gic_.Enabled(TZBSP_TIMER1_IRQ));
}

TEST_F(TimerTest, InsertCountsFromTheRemainingTimeOfTheFirst) {
  void* a;
  void* b;
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("a"), &a), 0);
  frame_.Advance(4 * kTicksPerMs);
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("b"), &b), 0);
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(a)->delta, 6000u);
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(b)->delta, 4000u);
}

TEST_F(TimerTest, SameRemainingTimeGoesFirstAndBothRunInOneExpiry) {
  void* a;
  void* b;
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("old"), &a), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("new"), &b), 0);
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(a)->delta, 0u);
  ExpireNext();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"new", "old"}));
}

TEST_F(TimerTest, PeriodicTimerIsReinsertedWithItsFullPeriod) {
  void* p;
  void* o;
  ASSERT_EQ(tzbsp_sw_timer_start_periodic(10, record, const_cast<char*>("p"), &p), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(25, record, const_cast<char*>("o"), &o), 0);
  ExpireNext();  // 10 ms
  EXPECT_TRUE(static_cast<tzbsp_sw_timer*>(p)->active);
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(p)->delta, 10000u);
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(o)->delta, 5000u);
  ExpireNext();  // 20 ms
  ExpireNext();  // 25 ms
  ExpireNext();  // 30 ms
  EXPECT_EQ(g_fired, (std::vector<std::string>{"p", "p", "o", "p"}));
  EXPECT_EQ(tzbsp_sw_timer_stop(p), 0);
  EXPECT_FALSE(static_cast<tzbsp_sw_timer*>(p)->active);
}

TEST_F(TimerTest, FourRecordsAtMostAndStopChecksTheHandle) {
  void* h[4];
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(tzbsp_sw_timer_start(10 + i, record, const_cast<char*>("x"), &h[i]), 0);
  }
  void* fifth;
  EXPECT_EQ(tzbsp_sw_timer_start(50, record, const_cast<char*>("x"), &fifth), -1);
  int not_a_timer;
  EXPECT_EQ(tzbsp_sw_timer_stop(&not_a_timer), -1);
  EXPECT_EQ(tzbsp_sw_timer_stop(nullptr), -1);
  EXPECT_EQ(tzbsp_sw_timer_stop(h[1]), 0);
  EXPECT_EQ(tzbsp_sw_timer_stop(h[1]), 0) << "a record not in the list is ignored";
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(h[2])->delta, 2000u) << "successor takes the delta";
  EXPECT_EQ(tzbsp_sw_timer_start(50, record, const_cast<char*>("x"), &fifth), 0);
}

TEST_F(TimerTest, StoppingTheFirstRearmsWithTheNext) {
  void* a;
  void* b;
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("a"), &a), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(30, record, const_cast<char*>("b"), &b), 0);
  frame_.Advance(2 * kTicksPerMs);
  ASSERT_EQ(tzbsp_sw_timer_stop(a), 0);
  EXPECT_EQ(static_cast<tzbsp_sw_timer*>(b)->delta, 28000u);
  EXPECT_EQ(frame_.compare(), 30 * kTicksPerMs);
}

// Stopping a timer behind the first leaves the first's expiry where it was.
TEST_F(TimerTest, StoppingALaterTimerKeepsTheFirstOnTime) {
  void* a;
  void* b;
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, const_cast<char*>("a"), &a), 0);
  ASSERT_EQ(tzbsp_sw_timer_start(30, record, const_cast<char*>("b"), &b), 0);
  frame_.Advance(4 * kTicksPerMs);
  ASSERT_EQ(tzbsp_sw_timer_stop(b), 0);
  EXPECT_EQ(frame_.compare(), 10 * kTicksPerMs);
  ExpireNext();
  EXPECT_EQ(g_fired, (std::vector<std::string>{"a"}));
}

TEST_F(TimerTest, FindMatchesCallbackAndContext) {
  char ctx_a = 0;
  char ctx_b = 0;
  void* h;
  ASSERT_EQ(tzbsp_sw_timer_start(10, record, &ctx_a, &h), 0);
  void* found = &ctx_b;
  EXPECT_EQ(tzbsp_sw_timer_find(record, &ctx_b, &found), -1);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(tzbsp_sw_timer_find(record, &ctx_a, &found), 0);
  EXPECT_EQ(found, h);
}

TEST_F(TimerTest, PeriodicTimerWithoutPeriodIsRefused) {
  void* h;
  EXPECT_EQ(tzbsp_sw_timer_start_periodic(0, record, const_cast<char*>("p"), &h), -1);
}

}  // namespace
