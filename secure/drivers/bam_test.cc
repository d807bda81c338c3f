// The BAM driver against the BAM model: descriptor and command-element
// layouts, the ring, the flag rules, polling, and the start-up and restore
// set-up with the pipe locks they ask for.
#include "secure/drivers/bam.h"

#include <gtest/gtest.h>

#include <deque>
#include <tuple>
#include <vector>

#include "platform/soc/bam_model.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"

namespace {

constexpr uint64_t kBam = 0x7544000, kSscBam = 0x1e84000;
// Descriptor FIFOs and data buffers in the DMA area of the on-chip memory
// the fixture maps.
constexpr uint32_t kFifoBytes = 256;

// A peripheral that keeps what it receives and sends what a test queues.
class Recorder : public soc::BamPeripheral {
 public:
  void Command(uint32_t pipe, uint32_t reg, uint32_t command, uint32_t data,
               uint32_t mask) override {
    commands.push_back({pipe, reg, command, data, mask});
  }
  void Input(uint32_t pipe, const uint8_t* data, uint32_t size) override {
    input.insert(input.end(), data, data + size);
  }
  uint32_t Output(uint32_t pipe, uint8_t* dst, uint32_t max) override {
    uint32_t n = 0;
    for (; n < max && !output.empty(); ++n) {
      dst[n] = output.front();
      output.pop_front();
    }
    return n;
  }
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>> commands;
  std::vector<uint8_t> input;
  std::deque<uint8_t> output;
};

class BamTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    bam_forget();
    bam_security_forget();
    model_ = soc::BamModel(24);
    peripheral_ = Recorder();
    model_.Connect(&peripheral_);
    soc::AttachModel(kBam, model_.Size(), &model_);
    bam_config c = {};
    c.pa = kBam;
    c.threshold = 0x2000;
    c.sec_ee = 0xff;
    bam_ = bam_init(&c, nullptr);
    ASSERT_NE(bam_, nullptr);
  }
  void TearDown() override { bam_forget(); }

  // A pipe with its FIFO in host memory: dir 0 toward the peripheral.
  bam_pipe* Open(uint32_t num, uint32_t dir, uint32_t options) {
    std::vector<uint8_t>& fifo = fifos_[num];
    fifo.assign(kFifoBytes + 8, 0xee);
    uint8_t* at = fifo.data() + (8 - reinterpret_cast<uintptr_t>(fifo.data()) % 8) % 8;
    bam_pipe_config pc = {};
    pc.options = options;
    pc.dir = dir;
    pc.mode = 1;
    pc.desc_va = reinterpret_cast<uintptr_t>(at);
    EXPECT_EQ(tzbsp_va_to_pa(pc.desc_va, &pc.desc_pa), 0);
    pc.desc_size = kFifoBytes;
    rings_[num] = reinterpret_cast<uint32_t*>(at);
    return bam_pipe_init(bam_, num, &pc, nullptr);
  }
  static uint64_t Pa(const void* p) {
    uint64_t pa = 0;
    EXPECT_EQ(tzbsp_va_to_pa(reinterpret_cast<uintptr_t>(p), &pa), 0);
    return pa;
  }
  uint32_t PipeReg(uint32_t pipe, uint32_t reg) {
    return model_.Read32(BAM_P_BASE + BAM_P_STRIDE * pipe + reg);
  }

  soc::BamModel model_;
  Recorder peripheral_;
  bam_device* bam_ = nullptr;
  std::vector<uint8_t> fifos_[32];
  uint32_t* rings_[32] = {};
};

TEST_F(BamTest, DescriptorAndCommandElementLayouts) {
  // A pipe from the peripheral with nothing to send keeps its descriptors.
  bam_pipe* p = Open(13, 1, BAM_O_EOT);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(bam_pipe_transfer(p, 0x912345678ull, 0x40, BAM_FLAG_NO_SUBMIT, 7), 0);
  // Flag 8: not published yet.
  EXPECT_EQ(PipeReg(13, BAM_P_EVNT_REG), 0u);
  ASSERT_EQ(bam_pipe_transfer(p, 0x1000, 0xffff, BAM_FLAG_INT | BAM_FLAG_EOT, 8), 0);
  EXPECT_EQ(PipeReg(13, BAM_P_EVNT_REG), 16u);  // one write publishes both
  EXPECT_EQ(rings_[13][0], 0x12345678u);
  EXPECT_EQ(rings_[13][1], 0x40u | (9u << 16));
  EXPECT_EQ(rings_[13][2], 0x1000u);
  EXPECT_EQ(rings_[13][3], 0xffffu | (0xc0u << 24));
  // Sizes above 16 bits and addresses above 36 bits do not fit.
  EXPECT_EQ(bam_pipe_transfer(p, 0x1000, 0x10000, 0, 0), 1);
  EXPECT_EQ(bam_pipe_transfer(p, 0x1000000000ull, 8, 0, 0), 1);

  uint32_t list[8];
  bam_cmd_element(list, 1, 0x1267a100, BAM_CMD_WRITE, 0xaabbccdd, 0xffff0000);
  EXPECT_EQ(list[4], 0x0067a100u);
  EXPECT_EQ(list[5], 0xaabbccddu);
  EXPECT_EQ(list[6], 0xffff0000u);
  EXPECT_EQ(list[7], 0u);
  bam_cmd_element(list, 0, 0x67a104, BAM_CMD_READ, 0x80001000, 0x9);
  EXPECT_EQ(list[0], 0x0167a104u);
  EXPECT_EQ(list[2], 0x9u);

  // Command elements travel through a pipe into the peripheral's registers.
  bam_pipe* in = Open(12, 0, BAM_O_EOT);
  ASSERT_NE(in, nullptr);
  bam_cmd_element(list, 0, 0x67a104, BAM_CMD_WRITE, 5, 0xffffffff);
  ASSERT_EQ(bam_pipe_transfer(in, Pa(list), 32, BAM_FLAG_CMD, 0), 0);
  ASSERT_EQ(peripheral_.commands.size(), 2u);
  EXPECT_EQ(peripheral_.commands[0], std::make_tuple(12u, 0x67a104u, 0u, 5u, 0xffffffffu));
  EXPECT_EQ(peripheral_.commands[1], std::make_tuple(12u, 0x67a100u, 0u, 0xaabbccddu, 0xffff0000u));
}

TEST_F(BamTest, RingOf32Holds31) {
  bam_pipe* p = Open(13, 1, BAM_O_EOT);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bam_pipe_free_count(p), 31u);
  static uint8_t buf[31][4];
  for (uint32_t i = 0; i < 31; ++i) {
    ASSERT_EQ(bam_pipe_transfer(p, Pa(buf[i]), 4, BAM_FLAG_EOT, i), 0) << i;
  }
  EXPECT_EQ(bam_pipe_free_count(p), 0u);
  EXPECT_EQ(bam_pipe_transfer(p, Pa(buf[0]), 4, BAM_FLAG_EOT, 99), 1);
  // The peripheral fills two descriptors; polling frees their slots.
  peripheral_.output.assign(8, 0x5a);
  ASSERT_EQ(bam_pipe_transfer(p, 0, 0, 0, 0), 1);  // still full until polled
  model_.Write32(BAM_P_BASE + BAM_P_STRIDE * 13 + BAM_P_EVNT_REG, 31 * 8);
  EXPECT_EQ(PipeReg(13, BAM_P_HW_OFFSET), 16u);
  bam_result r;
  ASSERT_EQ(bam_pipe_poll(p, &r), 0);
  EXPECT_EQ(r.user, 0u);
  ASSERT_EQ(bam_pipe_poll(p, &r), 0);
  EXPECT_EQ(r.user, 1u);
  EXPECT_EQ(bam_pipe_free_count(p), 2u);
  EXPECT_EQ(bam_pipe_transfer(p, Pa(buf[0]), 4, BAM_FLAG_EOT, 31), 0);
  // The write offset wrapped past the end of the FIFO.
  EXPECT_EQ(PipeReg(13, BAM_P_EVNT_REG), 0u);
}

// A pipe outside system mode keeps no user data: a long ring of one such
// pipe fills without touching the pipe opened after it.
TEST_F(BamTest, PipeOutsideSystemModeKeepsNoUserData) {
  constexpr uint32_t kLong = 1024;
  std::vector<uint64_t> ring(kLong / 8, 0);
  bam_pipe_config pc = {};
  pc.dir = 1;
  pc.mode = 0;
  pc.desc_va = reinterpret_cast<uintptr_t>(ring.data());
  ASSERT_EQ(tzbsp_va_to_pa(pc.desc_va, &pc.desc_pa), 0);
  pc.desc_size = kLong;
  bam_pipe* a = bam_pipe_init(bam_, 14, &pc, nullptr);
  ASSERT_NE(a, nullptr);
  bam_pipe* b = Open(15, 1, BAM_O_EOT);
  ASSERT_NE(b, nullptr);
  static uint8_t buf[4];
  for (uint32_t i = 0; i < kLong / 8 - 1; ++i) {
    ASSERT_EQ(bam_pipe_transfer(a, Pa(buf), 4, BAM_FLAG_NO_SUBMIT, 0), 0) << i;
  }
  EXPECT_EQ(bam_pipe_free_count(a), 0u);
  EXPECT_EQ(bam_pipe_free_count(b), 31u);
  EXPECT_EQ(bam_pipe_transfer(b, Pa(buf), 4, BAM_FLAG_EOT, 3), 0);
}

TEST_F(BamTest, FlagRules) {
  struct Case {
    uint32_t prev;  // flags of a descriptor still in the ring
    uint32_t next;
    int want;
  };
  const Case cases[] = {
      {0, BAM_FLAG_CMD, 1},  // a command after a data descriptor
      {BAM_FLAG_CMD, BAM_FLAG_CMD, 0},
      {BAM_FLAG_NWD | BAM_FLAG_INT, BAM_FLAG_CMD, 0},
      {BAM_FLAG_EOT | BAM_FLAG_INT, BAM_FLAG_CMD, 1},
      {BAM_FLAG_CMD | BAM_FLAG_IMM_CMD, BAM_FLAG_CMD, 1},
      {0, BAM_FLAG_NWD, 1},  // no-wait without end of transfer or interrupt
      {0, BAM_FLAG_NWD | BAM_FLAG_EOT, 0},
      {BAM_FLAG_EOT, 0, 0},
  };
  static uint8_t buf[16];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.prev << " then " << c.next);
    bam_forget();
    SetUp();
    // Pipe 13 keeps its descriptors: the peripheral sends nothing.
    bam_pipe* p = Open(13, 1, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(bam_pipe_transfer(p, Pa(buf), 16, c.prev, 0), 0);
    EXPECT_EQ(bam_pipe_transfer(p, Pa(buf), 16, c.next, 0), c.want);
  }
  // With the ring drained, a command descriptor has nothing before it.
  bam_forget();
  SetUp();
  bam_pipe* p = Open(13, 1, BAM_O_EOT);
  peripheral_.output.assign(16, 1);
  ASSERT_EQ(bam_pipe_transfer(p, Pa(buf), 16, BAM_FLAG_EOT, 0), 0);
  bam_result r;
  ASSERT_EQ(bam_pipe_poll(p, &r), 0);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(bam_pipe_transfer(p, Pa(buf), 16, BAM_FLAG_CMD, 0), 0);
}

TEST_F(BamTest, PollReportsByTheOptions) {
  static uint8_t data[64];
  struct Case {
    uint32_t options, flags, event;
  };
  const Case cases[] = {
      {BAM_O_EOT, BAM_FLAG_EOT, BAM_EVENT_EOT},
      {BAM_O_DESC_DONE, BAM_FLAG_INT, BAM_EVENT_DESC_DONE},
      {BAM_O_EOT | BAM_O_DESC_DONE, BAM_FLAG_INT | BAM_FLAG_EOT, BAM_EVENT_EOT},
      {BAM_O_EOT, BAM_FLAG_INT, BAM_EVENT_NONE},
      {BAM_O_DESC_DONE, BAM_FLAG_EOT, BAM_EVENT_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.options << " " << c.flags);
    bam_forget();
    SetUp();
    bam_pipe* p = Open(12, 0, c.options);
    ASSERT_NE(p, nullptr);
    // Two plain descriptors, then the one that may report: its size
    // accumulates the two before it.
    ASSERT_EQ(bam_pipe_transfer(p, Pa(data), 8, BAM_FLAG_NO_SUBMIT, 1), 0);
    ASSERT_EQ(bam_pipe_transfer(p, Pa(data + 8), 16, BAM_FLAG_NO_SUBMIT, 2), 0);
    ASSERT_EQ(bam_pipe_transfer(p, Pa(data + 24), 40, c.flags, 3), 0);
    EXPECT_EQ(peripheral_.input.size(), 64u);
    bam_result r;
    ASSERT_EQ(bam_pipe_poll(p, &r), 0);
    EXPECT_EQ(r.event, c.event);
    if (c.event != BAM_EVENT_NONE) {
      EXPECT_EQ(r.size, 64u);
      EXPECT_EQ(r.user, 3u);
      EXPECT_EQ(r.word0, static_cast<uint32_t>(Pa(data + 24)));
    }
    // Nothing is reported twice.
    ASSERT_EQ(bam_pipe_poll(p, &r), 0);
    EXPECT_EQ(r.event, BAM_EVENT_NONE);
  }
}

TEST_F(BamTest, DisabledPipeReportsNothingAndEnableRestarts) {
  static uint8_t data[16];
  bam_pipe* p = Open(12, 0, BAM_O_EOT);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(bam_pipe_transfer(p, Pa(data), 16, BAM_FLAG_EOT, 5), 0);
  ASSERT_EQ(PipeReg(12, BAM_P_HW_OFFSET), 8u);  // served
  ASSERT_EQ(bam_pipe_disable(p), 0);
  EXPECT_EQ(PipeReg(12, BAM_P_CTRL) & 2, 0u);
  bam_result r;
  ASSERT_EQ(bam_pipe_poll(p, &r), 0);
  EXPECT_EQ(r.event, BAM_EVENT_NONE);
  EXPECT_EQ(bam_pipe_transfer(p, Pa(data), 16, BAM_FLAG_EOT, 6), 1);
  // Enabled again: the hardware was reset, the driver restarts at its
  // offset and the completion before the disable is gone.
  ASSERT_EQ(bam_pipe_enable(p), 0);
  EXPECT_EQ(PipeReg(12, BAM_P_HW_OFFSET), 0u);
  ASSERT_EQ(bam_pipe_poll(p, &r), 0);
  EXPECT_EQ(r.event, BAM_EVENT_NONE);
  ASSERT_EQ(bam_pipe_transfer(p, Pa(data), 16, BAM_FLAG_EOT, 7), 0);
  ASSERT_EQ(bam_pipe_poll(p, &r), 0);
  EXPECT_EQ(r.event, BAM_EVENT_EOT);
  EXPECT_EQ(r.user, 7u);
  // Closed, the pipe number is free again; a second open of it is not.
  EXPECT_EQ(Open(12, 0, BAM_O_EOT), nullptr);
  ASSERT_EQ(bam_pipe_deinit(p), 0);
  EXPECT_NE(Open(12, 0, BAM_O_EOT), nullptr);
  // Pipe numbers stop at the hardware's count.
  EXPECT_EQ(Open(24, 0, BAM_O_EOT), nullptr);
}

TEST_F(BamTest, DevicesAreSharedOnlyWhenTheEntryAllows) {
  bam_config c = {};
  c.pa = kBam;
  c.threshold = 0x2000;
  c.sec_ee = 0xff;
  EXPECT_EQ(bam_init(&c, nullptr), bam_);  // entry option bit 2
  c.threshold = 0x1000;
  EXPECT_EQ(bam_init(&c, nullptr), nullptr);  // a different configuration
  c.pa = 0x7000000;
  EXPECT_EQ(bam_init(&c, nullptr), nullptr);  // no target entry
  // The two clients close; the last one frees the device.
  EXPECT_EQ(bam_deinit(bam_, 0), 0);
  EXPECT_EQ(bam_deinit(bam_, 1), 0);
  EXPECT_EQ(bam_deinit(bam_, 0), 1);
  EXPECT_EQ(model_.Read32(BAM_CTRL) & BAM_CTRL_ENABLE, 0u);
  // Revisions the driver does not know are refused.
  for (uint32_t revision : {5u, 12u, 0x28u}) {
    soc::BamModel old(24, revision);
    c.pa = kSscBam;
    c.threshold = 0x2000;
    soc::AttachModel(kSscBam, old.Size(), &old);
    EXPECT_EQ(bam_init(&c, nullptr), nullptr) << revision;
  }
}

}  // namespace
