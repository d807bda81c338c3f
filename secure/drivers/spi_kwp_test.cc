#include "secure/drivers/spi_kwp.h"

#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "platform/soc/bam_model.h"
#include "platform/soc/kwp_model.h"
#include "platform/soc/tlmm_model.h"
#include "secure/access/icb_uarb.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/testing/brantor_rig.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"

namespace {

TEST(SpiTransferParams, WordsDirectionAndInputCount) {
  struct Case {
    uint32_t bits, read_len, write_len;
    uint32_t bytes_per_word, read_words, write_words;
    spi_direction direction;
    uint32_t input_count;
  };
  const Case cases[] = {
      {16, 0, 6, 2, 0, 3, SPI_WRITE_ONLY, 0},  // 16 bits per word: 6 bytes are 3 words
      {17, 0, 6, 4, 0, 1, SPI_WRITE_ONLY, 0},  // 17 bits per word: 1 word
      {8, 4, 0, 1, 4, 0, SPI_READ_ONLY, 4},
      {8, 8, 8, 1, 8, 8, SPI_BOTH, 0},  // equal counts: the input count is 0
      {8, 8, 4, 1, 8, 4, SPI_BOTH, 8},
  };
  for (const Case& c : cases) {
    const spi_transfer_regs r = spi_transfer_params(c.bits, c.read_len, c.write_len);
    SCOPED_TRACE(testing::Message() << c.bits << " " << c.read_len << " " << c.write_len);
    EXPECT_EQ(r.bytes_per_word, c.bytes_per_word);
    EXPECT_EQ(r.read_words, c.read_words);
    EXPECT_EQ(r.write_words, c.write_words);
    EXPECT_EQ(r.direction, c.direction);
    EXPECT_EQ(r.input_count, c.input_count);
  }
  // Write only: no input (bit 7); BAM in both directions; packing up to 16
  // bits per word.
  const spi_transfer_regs w = spi_transfer_params(8, 0, 4);
  EXPECT_EQ(w.config, 7u | (1u << 7) | (1u << 8));
  EXPECT_EQ(w.io_modes, 0x1fc00u);
  EXPECT_EQ(spi_transfer_params(32, 4, 0).config, 31u | (1u << 6) | (1u << 8));
  EXPECT_EQ(spi_transfer_params(32, 4, 0).io_modes, 0x13c00u);
}

TEST(SpiConfig, FillAndRegisters) {
  tzbsp_spi_config client = {1000000, 1, 0, 1, 1, 1, 8, 1, 1, 4, 100};
  spi_config c;
  g_tzbsp_spi_last_event = 0;
  tzbsp_spi_fill_config(&client, &c);
  // Chip select 4 is logged and replaced by 0.
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa00000fu);
  EXPECT_EQ(c.cs_index, 0u);
  EXPECT_EQ(c.min_freq_hz, 0u);
  EXPECT_EQ(spi_config_reg(&c), (1u << 8) | (1u << 9) | (1u << 10));
  EXPECT_EQ(spi_io_control_reg(&c), 1u | (1u << 4) | (1u << 8) | (1u << 9) | (1u << 10));

  client = {1000000, 0, 1, 0, 0, 0, 8, 0, 0, 2, 0};
  g_tzbsp_spi_last_event = 0;
  tzbsp_spi_fill_config(&client, &c);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0u);
  EXPECT_EQ(spi_config_reg(&c), 0u);
  EXPECT_EQ(spi_io_control_reg(&c), 1u | (2u << 2));
}

TEST(SpiConfig, RegisterLayerVersion) { EXPECT_STREQ(spi_hal_version(), "HAL_KWPE_V_2.0"); }

TEST(SpiConfig, DeassertWait) {
  // 1 MHz: 1000 ns per cycle; 2500 ns are 3 cycles, written as 2.
  EXPECT_EQ(spi_deassert_reg(2500, 1000000), 2u);
  EXPECT_EQ(spi_deassert_reg(10, 1000000), 0u);
  // No deassertion time: 0, not a wrapped value.
  EXPECT_EQ(spi_deassert_reg(0, 1000000), 0u);
}

class SpiCoreTest : public KernelTest {
 protected:
  static constexpr uint64_t kBase = 0x07575000;
  static constexpr uint64_t kBlsp1Bam = 0x07544000, kSscBam = 0x01e84000;
  void SetUp() override {
    KernelTest::SetUp();
    // The pin controller afresh, on a fresh heap, for the cores' pins.
    tzbsp_heap_deinit();
    ASSERT_EQ(tzbsp_tlmm_init(), 0);
    bam_forget();
    tzbsp_spi_reset();
    core_.Attach(kBase);
    // The serial-engine BAMs of BLSP1 and of the sensor block, with a
    // loopback slave behind BLSP1's pipes.
    blsp1_bam_ = soc::BamModel(24);
    ssc_bam_ = soc::BamModel(24);
    blsp1_bam_.Connect(&loopback_);
    soc::AttachModel(kBlsp1Bam, blsp1_bam_.Size(), &blsp1_bam_);
    soc::AttachModel(kSscBam, ssc_bam_.Size(), &ssc_bam_);
  }
  void TearDown() override { tzbsp_spi_reset(); }
  // Writes to the core since mark, as {offset, value}.
  std::vector<std::pair<uint64_t, uint32_t>> Writes(size_t mark) const {
    std::vector<std::pair<uint64_t, uint32_t>> w;
    const auto& log = soc::BusLog();
    for (size_t i = mark; i < log.size(); ++i) {
      if (log[i].write && log[i].pa >= kBase && log[i].pa < kBase + 0x1000)
        w.push_back({log[i].pa - kBase, log[i].value});
    }
    return w;
  }
  soc::KwpI2cModel core_;
  soc::BamModel blsp1_bam_, ssc_bam_;
  soc::SpiLoopback loopback_;
};

// Slot 12 is device 13: a core without clocks or pins, on BAM pipes 6 and
// 7 of its block.
TEST_F(SpiCoreTest, Slots) {
  tzbsp_spi_reset();
  EXPECT_EQ(tzbsp_spi_open(15), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000001u);
  EXPECT_EQ(tzbsp_spi_close(3), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000001u);
  uint8_t buf[8] = {};
  tzbsp_spi_buffer b = {reinterpret_cast<uintptr_t>(buf), sizeof(buf)};
  tzbsp_spi_config client = {1000000, 0, 0, 0, 0, 0, 8, 0, 1, 0, 0};
  EXPECT_EQ(tzbsp_spi_read(12, &client, &b), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000006u);
  EXPECT_EQ(tzbsp_spi_write(12, &client, &b), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000009u);
  EXPECT_EQ(tzbsp_spi_full_duplex(12, &client, &b, &b), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa00000bu);
  const size_t mark = soc::LogText().size();
  EXPECT_EQ(tzbsp_spi_read(12, nullptr, &b), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000004u);
  EXPECT_NE(soc::LogText().find("(a000004)", mark), std::string::npos) << soc::LogText();
  EXPECT_EQ(tzbsp_spi_write(12, &client, nullptr), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000008u);

  ASSERT_EQ(tzbsp_spi_open(12), 0) << std::hex << g_tzbsp_spi_last_event;
  // Opened again: refused, and the slot stays open.
  EXPECT_EQ(tzbsp_spi_open(12), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000002u);
  // A core without a clock cannot set the frequency.
  EXPECT_EQ(tzbsp_spi_read(12, &client, &b), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000007u);
  EXPECT_EQ(tzbsp_spi_close(12), 0);
  EXPECT_EQ(tzbsp_spi_close(12), -1);
  EXPECT_EQ(tzbsp_spi_open(12), 0);
  EXPECT_EQ(tzbsp_spi_close(12), 0);
  tzbsp_spi_reset();
}

TEST_F(SpiCoreTest, DriverTransferChecks) {
  tzbsp_spi_reset();
  spi_device* d = nullptr;
  EXPECT_EQ(spi_attach(13, nullptr), SPI_ERR_NULL_HANDLE);
  ASSERT_EQ(spi_attach(13, &d), 0u);
  spi_config c = {};
  spi_buf b = {0, 0};
  EXPECT_EQ(spi_transfer(nullptr, &c, &b, 1, nullptr, 0), SPI_ERR_NULL_HANDLE);
  EXPECT_EQ(spi_transfer(d, nullptr, &b, 1, nullptr, 0), SPI_ERR_NO_CONFIG);
  EXPECT_EQ(spi_transfer(d, &c, nullptr, 1, nullptr, 1), SPI_ERR_NO_BUFFER);
  EXPECT_EQ(spi_transfer(d, &c, &b, 0, &b, 0), SPI_ERR_ZERO_LENGTHS);
  EXPECT_EQ(spi_detach(d), 0u);
  tzbsp_spi_reset();
}

TEST_F(SpiCoreTest, RegisterSequenceOfOneTransfer) {
  tzbsp_spi_config client = {1000000, 0, 0, 0, 1, 0, 8, 0, 0, 1, 2500};
  spi_config c;
  tzbsp_spi_fill_config(&client, &c);
  const spi_transfer_regs r = spi_transfer_params(8, 8, 4);
  size_t mark = soc::BusLog().size();
  ASSERT_EQ(spi_core_start(kBase, &c, 1000000, &r), 0u);
  ASSERT_EQ(spi_core_stop(kBase), 0u);
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {
      {0x00c, 1},                           // software reset
      {0x300, 1u << 9},                     // input first
      {0x304, 1u | (1u << 2) | (1u << 8)},  // chip select 1, kept asserted
      {0x310, 2},                           // 3 cycles of 1 us
      {0x000, 7u | (1u << 8)},              // 8 bits, SPI mode, both sides
      {0x008, 0x1fc00u},                    // BAM both ways, packed
      {0x100, 0},                           // no output count in BAM mode
      {0x200, 8},                           // read words differ from write words
      {0x028, 0x300},                       // BAM mode control
      {0x004, 1},                           // run
      {0x004, 3},                           // pause
      {0x004, 2},                           // reset from pause: cleared twice
      {0x004, 2},
  };
  EXPECT_EQ(Writes(mark), expected);
}

using brantor_rig::SteppedCounter;

const tzbsp_spi_config kLoopbackConfig = {1000000, 0, 0, 0, 0, 0, 8, 0, 1, 0, 0};

tzbsp_spi_buffer Buffer(const uint8_t* p, uint32_t length) {
  return {reinterpret_cast<uintptr_t>(p), length};
}

// Slot 0 is device 1: core 0x07575000 on BLSP1's BAM pipes 12 (TX) and 13
// (RX).
TEST_F(SpiCoreTest, FullDuplexThroughTheBamPipes) {
  ASSERT_EQ(tzbsp_spi_open(0), 0) << std::hex << g_tzbsp_spi_last_event;
  alignas(128) static uint8_t out[128], in[128];
  for (uint32_t i = 0; i < sizeof(out); ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
  memset(in, 0, sizeof(in));
  const tzbsp_spi_buffer w = Buffer(out, 24), r = Buffer(in, 24);
  blsp1_bam_.ClearServed();
  ASSERT_EQ(tzbsp_spi_full_duplex(0, &kLoopbackConfig, &w, &r), 0)
      << std::hex << g_tzbsp_spi_last_event;
  EXPECT_EQ(memcmp(in, out, 24), 0);
  EXPECT_EQ(in[24], 0);
  // One descriptor per direction: the TX one with interrupt, end of
  // transfer and no-wait-for-done, the RX one with interrupt and end of
  // transfer.
  const auto& served = blsp1_bam_.Served();
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0].pipe, 12u);
  EXPECT_EQ(served[0].flags, 0xd00u);
  EXPECT_EQ(served[0].size, 24u);
  EXPECT_EQ(served[1].pipe, 13u);
  EXPECT_EQ(served[1].flags, 0xc00u);
  EXPECT_EQ(served[1].size, 24u);

  // Closed: both pipes are disabled and given back; the slot opens again.
  ASSERT_EQ(tzbsp_spi_close(0), 0);
  for (uint32_t pipe : {12u, 13u}) {
    EXPECT_EQ(blsp1_bam_.Read32(BAM_P_BASE + BAM_P_STRIDE * pipe + BAM_P_CTRL) & 2, 0u) << pipe;
  }
  ASSERT_EQ(tzbsp_spi_open(0), 0) << std::hex << g_tzbsp_spi_last_event;
  memset(in, 0, sizeof(in));
  ASSERT_EQ(tzbsp_spi_full_duplex(0, &kLoopbackConfig, &w, &r), 0);
  EXPECT_EQ(memcmp(in, out, 24), 0);

  // Write only: no RX descriptor.
  blsp1_bam_.ClearServed();
  ASSERT_EQ(tzbsp_spi_write(0, &kLoopbackConfig, &w), 0);
  ASSERT_EQ(blsp1_bam_.Served().size(), 1u);
  EXPECT_EQ(blsp1_bam_.Served()[0].pipe, 12u);
}

// Each open claims the core's four pins and each close gives them back, so
// an open after a close holds them again. The pins are named in blob 1's pin
// table, on a controller of 1000 GPIOs from 0x03100000.
TEST_F(SpiCoreTest, EveryOpenHoldsThePins) {
  LoadDevcfgFixture("devcfg_fixture_tlmm");
  soc::TlmmModel tlmm(1000);
  tlmm.Attach(0x03100000);
  tzbsp_tlmm_reset();
  ASSERT_EQ(tzbsp_tlmm_init(), 0);
  const char* const pins[] = {"blsp_spi_clk[1]", "blsp_spi_mosi[1]", "blsp_spi_miso[1]",
                              "blsp_spi_cs_n[1]"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(tzbsp_spi_open(0), 0) << std::hex << g_tzbsp_spi_last_event;
    for (const char* name : pins) {
      uint32_t id = 0;
      EXPECT_EQ(tzbsp_tlmm_get_gpio_id(name, &id), -1) << name;
    }
    ASSERT_EQ(tzbsp_spi_close(0), 0);
    for (const char* name : pins) {
      uint32_t id = 0;
      ASSERT_EQ(tzbsp_tlmm_get_gpio_id(name, &id), 0) << name;
      EXPECT_EQ(tzbsp_tlmm_release_gpio_id(id), 0);
    }
  }
}

// Each core votes its bus path at the arbiter: 1 while powered, 0 when
// powered off. Cores 1-6 (BLSP1) use master 0x27, cores 7-12 (BLSP2) master
// 0x29, both towards slave 0. The route table is blob 1's, at 0x066a0000:
// one route per master, each of one hop to a node of its own.
TEST_F(SpiCoreTest, PowerVotesTheCoresBusPath) {
  constexpr uint64_t kTable = 0x066a0000, kNodes = kTable + 0x600;
  LoadDevcfgFixture("devcfg_fixture_uarb");
  const uint32_t masters[] = {0x27, 0x29};
  auto* routes = static_cast<uint64_t*>(phys_ptr(kTable, 16));
  for (uint32_t i = 0; i < 2; ++i) {
    const uint64_t route = kTable + 0x100 * (i + 1), hop = kTable + 0x300 + 0x100 * i;
    routes[i] = route;
    *static_cast<uarb_route*>(phys_ptr(route, 24)) = {masters[i], 0, 1, 0, hop};
    *static_cast<uarb_hop*>(phys_ptr(hop, 16)) = {kNodes + 16 * i, 0};
    *static_cast<uarb_node*>(phys_ptr(kNodes + 16 * i, 16)) = {masters[i], 0, 0};
  }
  ASSERT_EQ(tzbsp_icb_uarb_init(), 1);
  auto total = [&](uint32_t i) {
    return static_cast<uarb_node*>(phys_ptr(kNodes + 16 * i, 16))->total;
  };
  // Slot 6 is device 7, core 7 at 0x075b5000 on BLSP2's BAM.
  soc::KwpI2cModel core7;
  core7.Attach(0x075b5000);
  soc::BamModel blsp2_bam(24);
  soc::AttachModel(0x07584000, blsp2_bam.Size(), &blsp2_bam);
  struct {
    uint32_t slot, node;
  } cases[] = {{0, 0}, {6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    ASSERT_EQ(tzbsp_spi_open(c.slot), 0) << std::hex << g_tzbsp_spi_last_event;
    EXPECT_EQ(total(c.node), 1u);
    EXPECT_EQ(total(1 - c.node), 0u);
    ASSERT_EQ(tzbsp_spi_close(c.slot), 0);
    EXPECT_EQ(total(c.node), 0u);
  }
  // The client is made once per core: a second open votes on it again.
  ASSERT_EQ(tzbsp_spi_open(0), 0);
  EXPECT_EQ(total(0), 1u);
  ASSERT_EQ(tzbsp_spi_close(0), 0);
  EXPECT_EQ(total(0), 0u);
}

// A slave that never answers: the RX pipe is polled 4000 times 50 us apart
// (200 ms), then the transfer fails. The pipes are reset before the next
// transfer, so its data does not land in the failed one's buffer.
TEST_F(SpiCoreTest, SilentSlaveTimesOutAfter200Ms) {
  SteppedCounter counter;
  soc::AttachModel(0x09880000, 0x1000, &counter);
  ASSERT_EQ(tzbsp_spi_open(0), 0) << std::hex << g_tzbsp_spi_last_event;
  alignas(128) static uint8_t stale[128], out[128], in[128];
  memset(stale, 0, sizeof(stale));
  const tzbsp_spi_buffer sr = Buffer(stale, 16);
  const size_t mark = soc::BusLog().size();
  const uint64_t before = counter.ticks();
  EXPECT_EQ(tzbsp_spi_read(0, &kLoopbackConfig, &sr), -1);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0xa000007u);
  const uint64_t rx_offset = kBlsp1Bam + BAM_P_BASE + BAM_P_STRIDE * 13 + BAM_P_HW_OFFSET;
  uint32_t polls = 0;
  for (size_t i = mark; i < soc::BusLog().size(); ++i) {
    if (!soc::BusLog()[i].write && soc::BusLog()[i].pa == rx_offset) ++polls;
  }
  EXPECT_EQ(polls, 1u + 4000u);  // the pipe's reset reads it once, then 4000 polls
  EXPECT_GE(counter.ticks() - before, 4000u * 960u);

  for (uint32_t i = 0; i < sizeof(out); ++i) out[i] = static_cast<uint8_t>(0xa0 + i);
  const tzbsp_spi_buffer w = Buffer(out, 16), r = Buffer(in, 16);
  ASSERT_EQ(tzbsp_spi_full_duplex(0, &kLoopbackConfig, &w, &r), 0)
      << std::hex << g_tzbsp_spi_last_event;
  EXPECT_EQ(memcmp(in, out, 16), 0);
  EXPECT_EQ(stale[0], 0);
}

// A read buffer of whole 128-byte lines is only invalidated before the
// transfer; any other is cleaned and invalidated, so that dirty bytes it
// shares with its neighbours survive. Both are invalidated afterwards.
TEST_F(SpiCoreTest, CacheHandlingOfReadBuffers) {
  soc::Reg(SYSREG_CTR_EL0) = 0x4u << 16;  // 64-byte lines
  ASSERT_EQ(tzbsp_spi_open(0), 0);
  alignas(128) static uint8_t out[512], in[512];
  struct Case {
    uint32_t offset, length;
    bool cleaned;
  };
  const Case cases[] = {{0, 128, false}, {0, 256, false}, {0, 100, true}, {4, 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.length);
    const tzbsp_spi_buffer w = Buffer(out, c.length), r = Buffer(in + c.offset, c.length);
    const size_t mark = soc::OpLog(soc::CurrentCpu()).size();
    ASSERT_EQ(tzbsp_spi_full_duplex(0, &kLoopbackConfig, &w, &r), 0);
    const uint64_t lo = reinterpret_cast<uintptr_t>(in) + (c.offset & ~63u);
    const uint64_t hi = reinterpret_cast<uintptr_t>(in) + c.offset + c.length;
    uint32_t cleans = 0, invals = 0;
    const auto& ops = soc::OpLog(soc::CurrentCpu());
    for (size_t i = mark; i < ops.size(); ++i) {
      if (ops[i].arg < lo || ops[i].arg >= hi) continue;
      if (ops[i].op == SYSOP_DC_CIVAC) ++cleans;
      if (ops[i].op == SYSOP_DC_IVAC) ++invals;
    }
    const uint32_t lines = static_cast<uint32_t>((hi - lo + 63) / 64);
    EXPECT_EQ(cleans, c.cleaned ? lines : 0u);
    EXPECT_EQ(invals, c.cleaned ? lines : 2 * lines);
  }
}

}  // namespace
