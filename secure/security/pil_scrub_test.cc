#include "secure/security/pil_scrub.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>

#include "platform/soc/soc.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

// Memory on both sides of the kernel window's upper end, past the end of
// the fixture's peripheral-image area (0x87600000).
constexpr uint64_t kLow = 0x87300000, kHigh = 0x87601000;
constexpr uint8_t kFill = 0xa5;

class ScrubTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    tzbsp_oem_reset();
    LoadDevcfgFixture("devcfg_fixture_pil");
    memory_ = static_cast<uint8_t*>(soc::MapArena(kLow, kHigh - kLow));
    ASSERT_NE(memory_, nullptr);
    std::memset(memory_, kFill, kHigh - kLow);
    tzbsp_set_region_table_addr();
    record_ = static_cast<uint8_t*>(phys_ptr(tzbsp_region_table_addr(), 256));
    ASSERT_NE(record_, nullptr);
    for (uint32_t i = 0; i < 256; ++i) record_[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  // A secured device: no crash dumps, so the scrub runs. Set before
  // anything reads the secure-boot state.
  // The debug policy lets the log through.
  void Secure() {
    tzbsp_test_enforce_secboot();
    tzbsp_test_debug_policy_flag(3);
  }
  uint64_t Entry(uint32_t i, uint32_t word) {
    uint64_t v;
    std::memcpy(&v, record_ + 16 * i + 8 * word, 8);
    return v;
  }
  void SetEntry(uint32_t i, uint64_t base, uint64_t size) {
    std::memcpy(record_ + 16 * i, &base, 8);
    std::memcpy(record_ + 16 * i + 8, &size, 8);
  }
  void Seal() { SHA256(record_, 0xe0, record_ + 0xe0); }
  uint8_t At(uint64_t pa) const { return memory_[pa - kLow]; }
  // The first address in [from, to) whose byte differs from `value`, or 0.
  uint64_t FirstNot(uint64_t from, uint64_t to, uint8_t value) const {
    for (uint64_t a = from; a < to; ++a)
      if (At(a) != value) return a;
    return 0;
  }

  uint8_t* memory_ = nullptr;
  uint8_t* record_ = nullptr;
};

TEST_F(ScrubTest, BadDigestScrubsTheWholeAreaAndRewritesEntryZero) {
  Secure();
  uint8_t digest[32];
  std::memcpy(digest, record_ + 0xe0, 32);
  tzbsp_pil_region_scrub();
  EXPECT_NE(soc::LogText().find("(70000a3)"), std::string::npos);
  // The kernel window keeps its bytes; the area above it is zero up to the
  // area's end; memory past the end is untouched.
  EXPECT_EQ(FirstNot(kLow, 0x87400000, kFill), 0u);
  EXPECT_EQ(FirstNot(0x87400000, 0x87600000, 0), 0u);
  EXPECT_EQ(FirstNot(0x87600000, kHigh, kFill), 0u);
  EXPECT_EQ(Entry(0, 0), 0x8b000000u);
  EXPECT_EQ(Entry(0, 1), 0x2000000u);
  for (uint32_t i = 1; i < 14; ++i) {
    EXPECT_EQ(Entry(i, 0), 0u) << i;
    EXPECT_EQ(Entry(i, 1), 0u) << i;
  }
  EXPECT_EQ(std::memcmp(record_ + 0xe0, digest, 32), 0);
}

TEST_F(ScrubTest, IntactRecordScrubsEntrySevenOnly) {
  Secure();
  // Base rounded down to its page, the size to whole 128-byte blocks.
  SetEntry(7, 0x87400123, 0x1085);
  Seal();
  tzbsp_pil_region_scrub();
  EXPECT_EQ(FirstNot(0x87400000, 0x87401080, 0), 0u);
  EXPECT_EQ(FirstNot(0x87401080, kHigh, kFill), 0u);
  EXPECT_EQ(FirstNot(kLow, 0x87400000, kFill), 0u);
  EXPECT_EQ(Entry(7, 0), 0x87400123u);
  EXPECT_EQ(Entry(7, 1), 0u);
  EXPECT_EQ(record_[1], 8u);  // the other entries as they were
}

TEST_F(ScrubTest, DumpsAllowedClearOnlyTheRecord) {
  // Secure boot off: crash dumps are allowed, the old images stay.
  SetEntry(7, 0x87400000, 0x1000);
  Seal();
  tzbsp_pil_region_scrub();
  EXPECT_EQ(FirstNot(kLow, kHigh, kFill), 0u);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(record_[i], 0) << i;
}

TEST_F(ScrubTest, RangesAroundTheKernelWindow) {
  struct Case {
    uint64_t start, length;
    uint64_t zero_from, zero_to;  // empty when equal
  } cases[] = {
      {0x87300000, 0x100000, 0, 0},                 // inside the window
      {0x873fff00, 0x300, 0x87400000, 0x87400200},  // crosses its end
      {0x87500010, 0x1ff, 0x87500010, 0x87500190},  // above it, tail kept
      {0x87500000, 0x7f, 0, 0},                     // less than one block
  };
  for (const Case& c : cases) {
    std::memset(memory_, kFill, kHigh - kLow);
    tzbsp_scrub_outside_kernel(c.start, c.length);
    EXPECT_EQ(FirstNot(kLow, c.zero_from ? c.zero_from : kHigh, kFill), 0u) << std::hex << c.start;
    if (c.zero_from != c.zero_to) {
      EXPECT_EQ(FirstNot(c.zero_from, c.zero_to, 0), 0u) << std::hex << c.start;
      EXPECT_EQ(FirstNot(c.zero_to, kHigh, kFill), 0u) << std::hex << c.start;
    }
  }
}

TEST_F(ScrubTest, LoaderIndexAndRegionWindow) {
  EXPECT_EQ(tzbsp_loader_index_check(3), 0);
  EXPECT_EQ(soc::LogText().find("(700004f)"), std::string::npos);
  EXPECT_EQ(tzbsp_loader_index_check(4), -16);
  EXPECT_NE(soc::LogText().find("(700004f)"), std::string::npos);
  uint64_t start = 0, end = 0;
  EXPECT_EQ(tzbsp_pil_region_get(&start, &end), 0);
  EXPECT_EQ(start, 0x8b000000u);
  EXPECT_EQ(end, 0x8d000000u);
}

}  // namespace
