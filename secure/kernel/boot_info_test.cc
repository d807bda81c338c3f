#include "secure/kernel/boot_info.h"

#include <gtest/gtest.h>

#include <string>

#include "secure/kernel/kernel_test_fixture.h"

namespace {

using ::testing::ExitedWithCode;

class BootInfoTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_boot_info b = {};
    b.version = 2;
    b.count = 4;
    const uint32_t ids[] = {0, 9, 21, 512};
    for (uint32_t i = 0; i < 4; ++i) {
      b.records[i].image_id = ids[i];
      b.records[i].entry = 0x40000000 + i * 0x1000;
      b.records[i].exec_state = i == 2 ? 2 : 1;
      b.records[i].rollback_id = 100 + i;
      b.records[i].rollback_version = i;
    }
    b.records[3].entry = kTestDebugPolicyAddr;  // mapped, holding no policy yet
    b.selected = 2;
    tzbsp_boot_info_copy(&b);
  }
};

TEST_F(BootInfoTest, BlockLayout) {
  EXPECT_EQ(offsetof(tzbsp_boot_info, records), 0x18u);
  EXPECT_EQ(offsetof(tzbsp_boot_info, selected), 0x550u);
  EXPECT_EQ(offsetof(tzbsp_boot_record, rollback_id), 0x18u);
  EXPECT_EQ(offsetof(tzbsp_boot_record, debug_state), 0x28u);
  EXPECT_EQ(offsetof(tzbsp_boot_record, flags), 0x60u);
  EXPECT_EQ(offsetof(tzbsp_boot_record, word_64), 0x64u);
  tzbsp_boot_info_copy(nullptr);  // copies nothing
  EXPECT_EQ(g_tzbsp_boot_info.count, 4u);
}

TEST_F(BootInfoTest, ImageSelection) {
  uint64_t addr = 0;
  uint32_t state = 0, mode = 0;
  EXPECT_EQ(tzbsp_boot_first_image(&addr, &state, &mode), 2u);
  EXPECT_EQ(addr, 0x40002000u);
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(mode, 2u);
  // Version 2: record 9 whatever the selected index says.
  EXPECT_EQ(tzbsp_boot_next_image(&addr, &state), 1u);
  EXPECT_EQ(addr, 0x40001000u);
  g_tzbsp_boot_info.version = 3;
  EXPECT_EQ(tzbsp_boot_next_image(&addr, &state), 2u);
  EXPECT_EQ(addr, 0x40002000u);
  EXPECT_EQ(tzbsp_boot_entry_index(512), 3u);
  EXPECT_EQ(tzbsp_get_debug_policy_entry(&addr), 1);
  EXPECT_EQ(addr, kTestDebugPolicyAddr);
  EXPECT_EQ(tzbsp_get_debug_policy_entry(nullptr), 0);
  g_tzbsp_boot_info.count = 3;
  EXPECT_EQ(tzbsp_get_debug_policy_entry(&addr), 0);
}

TEST_F(BootInfoTest, InconsistentBlocksStopTheCpu) {
  struct {
    const char* what;
    uint32_t version, count, selected, id;
    bool next;
  } cases[] = {
      {"count 0", 2, 0, 0, 0, false},
      {"count 12", 2, 12, 0, 0, false},
      {"unknown id", 2, 4, 0, 7, false},
      {"selected = count", 3, 4, 4, 0, true},
      {"selected all ones", 3, 4, 0xffffffff, 0, true},
  };
  for (const auto& c : cases) {
    g_tzbsp_boot_info.version = c.version;
    g_tzbsp_boot_info.count = c.count;
    g_tzbsp_boot_info.selected = c.selected;
    uint64_t addr;
    uint32_t state;
    EXPECT_EXIT(c.next ? tzbsp_boot_next_image(&addr, &state) : tzbsp_boot_entry_index(c.id),
                ExitedWithCode(soc::kHaltExitStatus), "")
        << c.what;
  }
  g_tzbsp_boot_info.count = 11;
  EXPECT_EQ(tzbsp_boot_entry_index(0), 0u);
}

TEST_F(BootInfoTest, DebugPredicates) {
  struct {
    bool secboot;
    uint32_t debug_state;
    uint8_t flags;
    bool policy1, policy2, scratch;
    bool boot_debug, boot_state, debug_allowed, secboot_debug, fuse_check;
  } cases[] = {
      {false, 0, 0, false, false, false, false, false, true, false, false},
      {false, 0, 0, false, false, true, false, false, true, false, true},
      {true, 0, 0, false, false, true, false, false, false, false, false},
      {true, 3, 0, false, false, true, true, false, true, true, true},
      {true, 0, 1, false, false, false, false, true, false, false, false},
      {true, 3, 1, false, false, false, true, false, true, true, false},
      {true, 0, 1, false, true, false, true, false, true, true, false},
      {true, 0, 0, true, false, true, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.secboot) tzbsp_test_enforce_secboot();
    g_tzbsp_boot_info.records[0].debug_state = c.debug_state;
    g_tzbsp_boot_info.records[0].flags = c.flags;
    if (c.policy1) tzbsp_test_debug_policy_flag(1);
    if (c.policy2) tzbsp_test_debug_policy_flag(2);
    soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x00040300);
    soc::PokeRegister(tzbsp_layout::kBootScratchReg, c.scratch ? 0x10 : 0);
    EXPECT_EQ(tzbsp_boot_debug_allowed(), c.boot_debug);
    EXPECT_EQ(tzbsp_boot_state_flag(), c.boot_state);
    EXPECT_EQ(tzbsp_is_debug_allowed(), c.debug_allowed);
    EXPECT_EQ(tzbsp_secboot_debug_on(), c.secboot_debug);
    EXPECT_EQ(tzbsp_debug_fuse_check(), c.fuse_check);
  }
}

TEST_F(BootInfoTest, ScratchBitOnOldRevisions) {
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x00000200);
  soc::PokeRegister(tzbsp_layout::kBootScratchReg, 0x10);
  EXPECT_FALSE(tzbsp_debug_scratch_bit());
  soc::PokeRegister(tzbsp_layout::kOldScratchReg, 1u << 20);
  EXPECT_TRUE(tzbsp_debug_scratch_bit());
  soc::PokeRegister(tzbsp_layout::kChipVersionReg, 0x00000300);
  EXPECT_TRUE(tzbsp_debug_scratch_bit());  // the boot scratch register again
}

TEST_F(BootInfoTest, SecureBootAnswerIsCachedAndFailsClosed) {
  EXPECT_TRUE(tzbsp_secboot_is_enabled(0));  // the fuse reader refuses class 0
  EXPECT_TRUE(tzbsp_secboot_is_enabled(1));  // read once
  tzbsp_boot_info_reset();
  EXPECT_FALSE(tzbsp_secboot_is_enabled(1));  // the class-1 fuse word is clear
  tzbsp_boot_info_reset();
  tzbsp_test_enforce_secboot();
  EXPECT_TRUE(tzbsp_secboot_is_enabled(1));
}

TEST_F(BootInfoTest, RollbackAndImageAuthentication) {
  EXPECT_EQ(tzbsp_boot_rollback_check(), 0);  // secure boot off: ids 100.. not asked
  tzbsp_boot_info_reset();
  SetUp();
  tzbsp_test_enforce_secboot();
  tzbsp_test_debug_policy_flag(3);             // debug output
  EXPECT_EQ(tzbsp_boot_rollback_check(), -1);  // id 100 has no version store
  EXPECT_NE(soc::LogText().find("(6000033 fffffffffffffffc 64 0)"), std::string::npos)
      << soc::LogText();
  // Shared-field ids, their fuse field not in force: every version passes.
  for (tzbsp_boot_record& r : g_tzbsp_boot_info.records) r.rollback_id = 4;
  EXPECT_EQ(tzbsp_boot_rollback_check(), 0);

  // Signed images are authenticated in secure/security's tests; on-chip
  // memory holding no ELF file does not authenticate.
  EXPECT_EQ(tzbsp_image_auth(tzbsp_layout::kOnChipBase + 0x30000, 0x1000), -1);
}

TEST_F(BootInfoTest, RecordWords) {
  EXPECT_TRUE(tzbsp_boot_rec0_word_is_zero());
  g_tzbsp_boot_info.records[0].word_64 = 1;
  EXPECT_FALSE(tzbsp_boot_rec0_word_is_zero());
  EXPECT_FALSE(tzbsp_boot_mode_is_1());
  g_tzbsp_boot_info.boot_mode = 1;
  EXPECT_TRUE(tzbsp_boot_mode_is_1());
}

}  // namespace
