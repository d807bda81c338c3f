#include "secure/kernel/core_services.h"

#include "platform/soc/timer_models.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/timer.h"

namespace {

constexpr uint64_t kPilDebugFuse = 0x70190;

class CoreServicesTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_core_services_reset();
  }
};

// The loaders' debug predicate: override word, policy flag 1, or image
// authentication off with fuse bit 5 clear.
TEST_F(CoreServicesTest, PilDebugAllowed) {
  struct Case {
    uint8_t override_word;
    bool policy1;
    bool secboot;
    uint32_t fuse;
    bool allowed;
  } cases[] = {
      {0, false, true, 0, false},     {1, false, true, 0x20, true},
      {0, true, true, 0x20, true},    {0, false, false, 0, true},
      {0, false, false, 0x20, false}, {0, false, false, 0xffffffdf, true},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.secboot) tzbsp_test_enforce_secboot();
    if (c.policy1) tzbsp_test_debug_policy_flag(1);
    soc::PokeRegister(kPilDebugFuse, c.fuse);
    if (c.override_word != 0) tzbsp_debug_setup(c.override_word);
    EXPECT_EQ(tzbsp_pil_debug_allowed(), c.allowed)
        << int(c.override_word) << c.policy1 << c.secboot << std::hex << c.fuse;
  }
  // The fuse word is read once.
  SetUp();
  soc::PokeRegister(kPilDebugFuse, 0);
  EXPECT_TRUE(tzbsp_pil_debug_allowed());
  soc::PokeRegister(kPilDebugFuse, 0x20);
  EXPECT_TRUE(tzbsp_pil_debug_allowed());
}

TEST_F(CoreServicesTest, DebugSetupProgramsTheEnableRegisters) {
  tzbsp_debug_setup(1);
  EXPECT_EQ(soc::PeekRegister(0x760c8), 0x7ffffu);
  EXPECT_EQ(soc::PeekRegister(0x760cc), 0x7ffu);
  tzbsp_debug_setup(0);
  EXPECT_EQ(soc::PeekRegister(0x760c8), 0u);
  EXPECT_EQ(soc::PeekRegister(0x760cc), 0u);
  tzbsp_test_enforce_secboot();
  EXPECT_FALSE(tzbsp_pil_debug_allowed()) << "a cleared override allows nothing";
}

class AppTimerTest : public CoreServicesTest {
 protected:
  void SetUp() override {
    CoreServicesTest::SetUp();
    tzbsp_interim_v_reset();
    tzbsp_sw_timer_reset();
    soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, &frame_);
    AttachInterrupts();
    for (tzbsp_thread& a : apps_) {
      a = {};
      tzbsp_event_init(&a.own_event, false, false);
    }
  }

  // Moves the counter to the armed compare value and takes the timer's interrupt.
  void ExpireNext() {
    ASSERT_TRUE(frame_.enabled());
    frame_.set_counter(frame_.compare());
    const tzbsp_int_entry* isr = RegisteredIsr(TZBSP_TIMER1_IRQ);
    ASSERT_NE(isr, nullptr);
    isr->handler(isr->context);
  }

  soc::TimerFrameModel frame_;
  tzbsp_thread apps_[5];
};

// Four records shared by all applications, one running per application: a
// restart replaces the running timer, a fifth application finds none free
// until one is stopped.
TEST_F(AppTimerTest, FourRecordsOnePerApplication) {
  EXPECT_EQ(tzbsp_app_timer_start_for(&apps_[0], 50), 0);
  EXPECT_EQ(tzbsp_app_timer_start_for(&apps_[0], 10), 0) << "replaces the running timer";
  EXPECT_EQ(frame_.compare(), 10u * 19200) << "the 50 ms timer was cancelled";
  for (int i = 1; i < 4; ++i) EXPECT_EQ(tzbsp_app_timer_start_for(&apps_[i], 100), 0) << i;
  EXPECT_EQ(tzbsp_app_timer_start_for(&apps_[4], 100), 1);
  EXPECT_EQ(tzbsp_app_timer_stop_for(&apps_[2]), 0);
  EXPECT_EQ(tzbsp_app_timer_stop_for(&apps_[2]), 1) << "nothing running any more";
  EXPECT_EQ(tzbsp_app_timer_start_for(&apps_[4], 100), 0);
  EXPECT_EQ(tzbsp_app_timer_stop_for(nullptr), 1);
}

TEST_F(AppTimerTest, ExpirySetsTheOwnersEventAndFreesTheRecord) {
  frame_.set_counter(1000);
  ASSERT_EQ(tzbsp_app_timer_start_for(&apps_[1], 5), 0);
  EXPECT_EQ(frame_.compare(), 1000u + 5 * 19200) << "5 ms";
  ExpireNext();
  EXPECT_EQ(apps_[1].own_event.signalled, 1);
  EXPECT_EQ(apps_[0].own_event.signalled, 0);
  EXPECT_FALSE(frame_.enabled()) << "no timer left";
  EXPECT_EQ(tzbsp_app_timer_stop_for(&apps_[1]), 1) << "an expired timer is not running";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tzbsp_app_timer_start_for(&apps_[i], 100), 0) << i;
}

TEST_F(AppTimerTest, LessThanOneMillisecondStopsTheKernel) {
  for (int32_t ms : {0, -1}) {
    EXPECT_EXIT(tzbsp_app_timer_start_for(&apps_[0], ms),
                ::testing::ExitedWithCode(soc::kHaltExitStatus), "");
  }
}

}  // namespace
