#include "secure/kernel/boot_debug.h"

#include <gtest/gtest.h>

#include "platform/soc/prng_model.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

// A scripted policy: the answers of successive samplings.
bool g_answers[2];
int g_calls;
bool ScriptedPolicy(void) { return g_answers[g_calls++ % 2]; }

uint32_t g_random_delivered;
uint32_t ShortRandom(uint8_t* out, uint32_t length) {
  for (uint32_t i = 0; i < length && i < g_random_delivered; ++i) out[i] = 0xa5;
  return g_random_delivered < length ? g_random_delivered : length;
}

TEST(BootDebugSample, BothSamplingsMustAgreeAndTheRandomDelayMustRun) {
  struct {
    const char* what;
    bool first, second;
    uint32_t random_bytes;
    int result;
    uint8_t allowed;  // 0x77: left as it was
  } cases[] = {
      {"allowed", true, true, 4, TZBSP_BOOT_DEBUG_OK, 1},
      {"refused", false, false, 4, TZBSP_BOOT_DEBUG_OK, 0},
      {"second sampling says allowed", false, true, 4, TZBSP_BOOT_DEBUG_FAULT, 0x77},
      {"second sampling says refused", true, false, 4, TZBSP_BOOT_DEBUG_FAULT, 0x77},
      {"no random bytes", true, true, 0, TZBSP_BOOT_DEBUG_NO_RANDOM, 0x77},
      {"three random bytes", false, false, 3, TZBSP_BOOT_DEBUG_NO_RANDOM, 0x77},
  };
  for (const auto& c : cases) {
    g_answers[0] = c.first;
    g_answers[1] = c.second;
    g_calls = 0;
    g_random_delivered = c.random_bytes;
    const tzbsp_boot_debug_ops ops = {ScriptedPolicy, ShortRandom};
    uint8_t allowed = 0x77;
    EXPECT_EQ(tzbsp_boot_debug_sample(&ops, &allowed), c.result) << c.what;
    EXPECT_EQ(allowed, c.allowed) << c.what;
  }
}

class BootDebugPolicyTest : public KernelTest {};

// Over the boot records and the kernel's random source.
TEST_F(BootDebugPolicyTest, SamplesTheBootRecords) {
  g_tzbsp_boot_info.records[0].debug_state = 3;
  uint8_t allowed = 0;
  EXPECT_EQ(tzbsp_boot_debug_sample_policy(&allowed), TZBSP_BOOT_DEBUG_OK);
  EXPECT_EQ(allowed, 1);
  g_tzbsp_boot_info.records[0].debug_state = 2;
  EXPECT_EQ(tzbsp_boot_debug_sample_policy(&allowed), TZBSP_BOOT_DEBUG_OK);
  EXPECT_EQ(allowed, 0);
  // The debug policy's flag 2 allows debug too.
  tzbsp_test_debug_policy_flag(2);
  EXPECT_EQ(tzbsp_boot_debug_sample_policy(&allowed), TZBSP_BOOT_DEBUG_OK);
  EXPECT_EQ(allowed, 1);
  soc::Prng().SetStalled(true);
  EXPECT_EQ(tzbsp_boot_debug_sample_policy(&allowed), TZBSP_BOOT_DEBUG_NO_RANDOM);
}

}  // namespace
