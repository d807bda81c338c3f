/*
 * Checks the random-number driver against a simulated block. The fixture maps a normal-world
 * buffer area and seeds the block's model with 77; a second model with the same seed then predicts
 * the words the driver should deliver, so random output can be compared byte by byte. The tests
 * call the driver directly, through its two SMC handlers and through the SMC dispatcher. Refusals
 * are checked by both the result code and the event found in the log. Model, registers and
 * page-owner table are shared state, so table-driven tests run SetUp again for every case.
 */
#include "secure/crypto/prng.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/soc/prng_model.h"
#include "secure/access/ac_range.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/kernel_v_deps.h"
#include "secure/kernel/smc.h"

namespace {

// The enable count of the generator's clock (clock group 1).
int PrngClockCount() {
  tzbsp_clk* clk = nullptr;
  // A failed lookup gives -1, so a test expecting 0 cannot pass by missing the clock.
  return tzbsp_clk_lookup("gcc_prng_ahb_clk", &clk) == 0 ? clk->count : -1;
}

constexpr uint64_t kNs = 0x80000000;
constexpr uint64_t kSecure = tzbsp_layout::kSecureDdrBase;

bool Logged(uint32_t event) {
  char text[16];
  // Uses the driver's own log format. The parentheses make the whole code match, not just part of
  // a longer number.
  std::snprintf(text, sizeof(text), "(%x)", event);
  return soc::LogText().find(text) != std::string::npos;
}

// The next n words of a generator seeded like the block.
std::vector<uint32_t> Words(uint64_t seed, int n) {
  // A separate model is used, so predicting words does not consume any from the block under test.
  soc::PrngModel ref;
  ref.Seed(seed);
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(ref.Read32(kPrngDataOut));
  return out;
}

class PrngTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();
    ns_ = static_cast<uint8_t*>(soc::MapArena(kNs, 0x10000));
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    soc::Prng().Seed(77);
  }

  // The dispatcher's status word and the handler's result.
  std::vector<int64_t> Dispatch(uint32_t id, uint64_t buffer, uint64_t length) {
    uint64_t block[8] = {id, 0x22, buffer, length};
    tzbsp_smc_dispatch(block);
    // The dispatcher answers in place: slots 0 and 1, which carried the id and 0x22, are read back
    // as status and result.
    return {static_cast<int64_t>(block[0]), static_cast<int64_t>(block[1])};
  }

  uint8_t* ns_ = nullptr;
};

TEST_F(PrngTest, WordsAreStoredMostSignificantByteFirst) {
  const std::vector<uint32_t> w = Words(77, 2);
  uint8_t out[5] = {};
  EXPECT_EQ(tzbsp_prng_getdata(out, 5), 5u);
  EXPECT_EQ(soc::Prng().device().words_read, 2u);
  const uint8_t want[5] = {uint8_t(w[0] >> 24), uint8_t(w[0] >> 16), uint8_t(w[0] >> 8),
                           uint8_t(w[0]), uint8_t(w[1] >> 24)};
  EXPECT_EQ(0, std::memcmp(out, want, 5));
  EXPECT_EQ(tzbsp_prng_getdata(nullptr, 5), 0u);
  EXPECT_EQ(tzbsp_prng_getdata(out, 0), 0u);
  // Still two words: the null and zero-length calls return before reading the block.
  EXPECT_EQ(soc::Prng().device().words_read, 2u);
  // The clock is on only while the block is read.
  EXPECT_EQ(PrngClockCount(), 0);
}

TEST_F(PrngTest, TheFirstReadConfiguresTheBlockOnce) {
  struct {
    uint32_t version_reg;  // major in bits 15-8, minor in bits 7-0
    uint32_t extra_control;
    // Two writes are the A and B configuration registers; the third, from version 3.1 on, is the
    // extra control register.
    uint32_t config_writes;
  } cases[] = {{0x0300, 0, 2}, {0x0301, 1, 3}, {0x0400, 1, 3}};
  for (const auto& c : cases) {
    SetUp();
    // Marks configuration as pending by hand, since an earlier test or case may already have used
    // up the one-time setup.
    tzbsp_prng_reset();
    soc::PokeRegister(tzbsp_layout::kChipVersionReg, c.version_reg);
    uint8_t out[4];
    EXPECT_EQ(tzbsp_prng_getdata(out, 4), 4u);
    EXPECT_EQ(soc::Prng().device().config_a, 0xddddu);
    EXPECT_EQ(soc::Prng().device().config_b, 2u);
    EXPECT_EQ(soc::Prng().device().extra_control, c.extra_control) << c.version_reg;
    EXPECT_EQ(soc::Prng().device().config_writes, c.config_writes);
    // Neither a second read nor an explicit configuration call may add to the write count.
    EXPECT_EQ(tzbsp_prng_getdata(out, 4), 4u);
    tzbsp_prng_config_once();
    EXPECT_EQ(soc::Prng().device().config_writes, c.config_writes);
  }
}

TEST_F(PrngTest, ClockReadiness) {
  EXPECT_TRUE(tzbsp_prng_clk_ready());
  soc::PokeRegister(TZBSP_PRNG_CLK_RESET, 1);
  EXPECT_FALSE(tzbsp_prng_clk_ready());
  soc::PokeRegister(TZBSP_PRNG_CLK_RESET, 0);
  soc::PokeRegister(TZBSP_PRNG_CLK_CBCR, 0x80000000u);
  EXPECT_FALSE(tzbsp_prng_clk_ready());
  // Every bit except 31 is set, which shows that the others do not affect readiness.
  soc::PokeRegister(TZBSP_PRNG_CLK_CBCR, 0x7fffffffu);
  EXPECT_TRUE(tzbsp_prng_clk_ready());
}

TEST_F(PrngTest, AStalledBlockGivesAShortRead) {
  uint8_t out[8];
  soc::Prng().SetStalled(true);
  EXPECT_EQ(tzbsp_prng_getdata(out, 8), 0u);
  // Giving up early must still balance the clock's enable count.
  EXPECT_EQ(PrngClockCount(), 0);
}

TEST_F(PrngTest, SmcRequests) {
  // VM 4 holds the second page of the buffer area.
  g_tzbsp_ac_table.owners[(kNs + 0x1000 - g_tzbsp_ac_table.ddr_base) / 0x1000] = 0x24;
  struct {
    uint32_t id;
    uint64_t buffer;
    uint64_t length;
    bool stalled;
    int64_t result;
    uint32_t event;  // 0: none
  } cases[] = {
      {0x02000a01, kNs, 512, false, 0, 0},
      {0x02000a01, kNs, 1, false, 0, 0},
      {0x02000a01, kNs, 513, false, -16, 0x07000050},
      {0x02000a01, kNs, 0, false, -16, 0x07000050},
      {0x02000a01, kSecure, 16, false, -18, 0x07000051},
      {0x02000a01, kNs + 0x1000, 16, false, -18, 0x07000051},
      {0x02000a01, kNs, 16, true, -23, 0x07000053},
      {0x02000a02, kNs + 0x1000, 512, false, 0, 0},
      {0x02000a02, kNs, 16, false, -18, 0x07000052},
      {0x02000a02, kNs + 0x1000, 513, false, -16, 0x07000050},
  };
  for (const auto& c : cases) {
    SetUp();
    // Set again after SetUp, so the case does not depend on the entry surviving it. The table has
    // one owner per 4 KB page, counted from ddr_base.
    g_tzbsp_ac_table.owners[(kNs + 0x1000 - g_tzbsp_ac_table.ddr_base) / 0x1000] = 0x24;
    soc::Prng().SetStalled(c.stalled);
    // Stays null for the secure address, which lies outside the mapped area and must not be
    // touched by the test.
    uint8_t* buf = c.buffer >= kNs && c.buffer < kNs + 0x10000 ? ns_ + (c.buffer - kNs) : nullptr;
    if (buf) std::memset(buf, 0, 0x1000);
    const int rc = c.id == 0x02000a01 ? tzbsp_prng_getdata_smc(c.buffer, c.length, nullptr)
                                      : tzbsp_prng_getdata_smc_ext(c.buffer, c.length, nullptr);
    EXPECT_EQ(rc, c.result) << std::hex << c.id << " " << c.buffer << " " << c.length;
    if (c.event) {
      EXPECT_TRUE(Logged(c.event)) << std::hex << c.event;
    }
    if (c.result == 0) {
      // Rounds up to whole words: 1 byte needs one word, 512 bytes need 128.
      std::vector<uint32_t> w = Words(77, (int)(c.length + 3) / 4);
      for (uint64_t i = 0; i < c.length; ++i) {
        // Byte 5, for example, is expected from word 1 shifted right by 16.
        ASSERT_EQ(buf[i], uint8_t(w[i / 4] >> (24 - 8 * (i % 4)))) << i;
      }
      if (c.length < 0x1000) {
        EXPECT_EQ(buf[c.length], 0) << "written past the request";
      }
    }
  }
  // The last case need not be a stalled one, but the model outlives this test, so the stall is
  // cleared explicitly.
  soc::Prng().SetStalled(false);
}

TEST_F(PrngTest, SmcThroughTheDispatcher) {
  EXPECT_EQ(Dispatch(0x02000a01, kNs, 512), (std::vector<int64_t>{0, 0}));
  // The handler's -16 arrives in the second slot, while the dispatcher reports -2 as its own
  // status.
  EXPECT_EQ(Dispatch(0x02000a01, kNs, 513), (std::vector<int64_t>{-2, -16}));
  // The dispatcher's own buffer check refuses secure memory first.
  EXPECT_EQ(Dispatch(0x02000a01, kSecure, 16)[0], -8);
  // This event comes from the 513-byte request, which shows that it reached the handler.
  EXPECT_TRUE(Logged(0x07000050));
  EXPECT_EQ(Dispatch(0x42000a02, 0, 0xfffffffffffff38full)[0], -8);
}

}  // namespace
