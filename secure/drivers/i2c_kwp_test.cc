#include "secure/drivers/i2c_kwp.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/soc/kwp_model.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/kernel_test_fixture.h"

namespace {

// The core of slot 0 (device 0x2000021) in blob 0.
constexpr uint64_t kCoreBase = 0x07575000;
constexpr uint8_t kSlave = 0x48;

std::vector<uint8_t> Stream(const i2c_sequence& seq) {
  std::vector<uint8_t> out(i2c_tag_stream(&seq, nullptr, 0));
  i2c_tag_stream(&seq, out.data(), out.size());
  return out;
}

// The tags of a stream as {tag, count} pairs ({START, address} for a
// START); data bytes and the closing filler are skipped.
std::vector<std::pair<int, int>> Tags(const std::vector<uint8_t>& s) {
  std::vector<std::pair<int, int>> tags;
  for (size_t i = 0; i < s.size();) {
    const uint8_t t = s[i];
    if (t == 0x81 || t == 0x8a) {
      tags.push_back({t, s[i + 1]});
      i += 2;
    } else if (t == 0x82 || t == 0x83) {
      tags.push_back({t, s[i + 1]});
      i += 2 + s[i + 1];
    } else if (t == 0x85 || t == 0x87) {
      tags.push_back({t, s[i + 1]});
      i += 2;
    } else {
      EXPECT_EQ(t, 0x96) << i;
      ++i;
    }
  }
  return tags;
}

TEST(I2cTagStream, ReadsSplitIntoChunksWithTheLastNeverTwoBytes) {
  struct Case {
    uint32_t length;
    std::vector<std::pair<int, int>> tags;
  };
  const Case cases[] = {
      {600, {{0x81, 0x91}, {0x85, 255}, {0x85, 255}, {0x87, 90}}},
      {257, {{0x81, 0x91}, {0x85, 254}, {0x87, 3}}},
      {255, {{0x81, 0x91}, {0x87, 255}}},
      {1, {{0x81, 0x91}, {0x87, 1}}},
  };
  std::vector<uint8_t> buffer(600);
  for (const Case& c : cases) {
    i2c_chunk chunk = {buffer.data(), c.length};
    i2c_transfer tr = {&chunk, c.length, kSlave, I2C_DIR_READ, 0};
    const auto stream = Stream({&tr, 1});
    EXPECT_EQ(stream.size() % 4, 0u) << c.length;
    EXPECT_EQ(Tags(stream), c.tags) << c.length;
  }
}

TEST(I2cTagStream, WritesZeroLengthAndRepeatedStart) {
  uint8_t data[300];
  for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i);
  // A write of nothing is START-only with the address.
  i2c_transfer empty = {nullptr, 0, kSlave, I2C_DIR_WRITE, 0};
  EXPECT_EQ(Stream({&empty, 1}), (std::vector<uint8_t>{0x8a, 0x90, 0x96, 0x96}));

  // Data split over two chunk-list entries goes out in order; 300 bytes are
  // 255 tagged "more follows" and 45 ending with STOP.
  i2c_chunk chunks[2] = {{data, 10}, {data + 10, 290}};
  i2c_transfer tr = {chunks, 300, kSlave, I2C_DIR_WRITE, 0};
  auto s = Stream({&tr, 1});
  EXPECT_EQ(Tags(s), (std::vector<std::pair<int, int>>{{0x81, 0x90}, {0x82, 255}, {0x83, 45}}));
  EXPECT_EQ(s[4 + 254], 254);
  EXPECT_EQ(s[2 + 2 + 255 + 2], 255);

  // Offset write without STOP, then the read.
  uint8_t reg = 0x10, in[4];
  i2c_chunk c0 = {&reg, 1}, c1 = {in, 4};
  i2c_transfer seq[2] = {{&c0, 1, kSlave, I2C_DIR_WRITE, I2C_FLAG_NO_STOP},
                         {&c1, 4, kSlave, I2C_DIR_READ, 3}};
  EXPECT_EQ(Stream({seq, 2}), (std::vector<uint8_t>{0x81, 0x90, 0x82, 1, 0x10, 0x81, 0x91, 0x87, 4,
                                                    0x96, 0x96, 0x96}));
}

TEST(I2cClock, Divider) {
  uint32_t status = 1;
  EXPECT_EQ(i2c_clock_control(19200, 400, &status), 21u | 0x5000000u);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(i2c_clock_control(19200, 2000, &status), 0u);
  EXPECT_EQ(status, I2C_ERR_DIVIDER);
  EXPECT_EQ(i2c_clock_control(19200, 0, &status), 0u);
  EXPECT_EQ(status, I2C_ERR_FREQ_ZERO);
}

class I2cTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The pin controller, started from blob 0, whose configurations name
    // slot 0's pins.
    tzbsp_heap_deinit();
    ASSERT_EQ(tzbsp_tlmm_init(), 0);
    tzbsp_i2c_reset();
    core_.Attach(kCoreBase);
    core_.AddSlave(kSlave);
  }
  void TearDown() override { tzbsp_i2c_reset(); }

  soc::KwpI2cModel core_;
  tzbsp_i2c_slave_config slave_ = {kSlave, 2, 0, 0};
  tzbsp_i2c_config config_ = {nullptr, &slave_};
};

TEST_F(I2cTest, SlotsOpenAndClose) {
  EXPECT_EQ(tzbsp_i2c_open(12), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc00003bu);
  EXPECT_EQ(tzbsp_i2c_close(0), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000044u);
  EXPECT_EQ(tzbsp_i2c_close(12), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000043u);

  ASSERT_EQ(tzbsp_i2c_open(0), 0);
  EXPECT_EQ(tzbsp_i2c_open(0), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc00003cu);
  EXPECT_EQ(tzbsp_i2c_close(0), 0);
  // The driver device survives closing: reopening claims no pins again.
  EXPECT_EQ(tzbsp_i2c_open(0), 0);
  EXPECT_EQ(tzbsp_i2c_close(0), 0);

  // Slot 1's pins are not configured: the attach fails and the slot stays
  // closed.
  EXPECT_EQ(tzbsp_i2c_open(1), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000045u);
  uint8_t b;
  tzbsp_i2c_xfer x = {0, reinterpret_cast<uintptr_t>(&b), 1, 0};
  EXPECT_EQ(tzbsp_i2c_read(1, &config_, &x), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000040u);
  EXPECT_EQ(tzbsp_i2c_write(1, &config_, &x), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000042u);
  EXPECT_EQ(tzbsp_i2c_read(0, nullptr, &x), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc00003fu);
  EXPECT_EQ(tzbsp_i2c_write(0, &config_, nullptr), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000041u);
}

// An attach that fails after it claimed a pin puts the pins it holds back
// into the inactive configuration; the claims themselves stay.
TEST_F(I2cTest, FailedAttachLeavesItsPinsInactive) {
  constexpr uint64_t kSdaCfg = 0x01010000 + 6 * 0x1000;  // GPIO 6's configuration register
  soc::PokeRegister(kSdaCfg, 0x3c5);
  uint32_t other = 0;
  ASSERT_EQ(tzbsp_tlmm_get_gpio_id("blsp_i2c_scl[1]", &other), 0);  // SCL is taken
  const size_t mark = soc::LogText().size();
  EXPECT_EQ(tzbsp_i2c_open(0), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000045u);
  EXPECT_NE(soc::LogText().find("(c000045 e0000015)", mark), std::string::npos) << soc::LogText();
  EXPECT_EQ(soc::PeekRegister(kSdaCfg), 0u);
  uint32_t sda = 0;
  EXPECT_NE(tzbsp_tlmm_get_gpio_id("blsp_i2c_sda[1]", &sda), 0);  // still claimed
}

TEST_F(I2cTest, ReadsThroughTheCoreWithRegisterOffset) {
  ASSERT_EQ(tzbsp_i2c_open(0), 0);
  std::vector<uint8_t> buf(600, 0);
  tzbsp_i2c_xfer x = {0x40, reinterpret_cast<uintptr_t>(buf.data()), 600, 0};
  ASSERT_EQ(tzbsp_i2c_read(0, &config_, &x), 0) << std::hex << g_tzbsp_i2c_last_event;
  EXPECT_EQ(x.transferred, 600u);
  // The slave answers from the offset it was sent.
  for (uint32_t i = 0; i < 600; ++i) ASSERT_EQ(buf[i], (0x40 + i) & 0xff) << i;
  EXPECT_EQ(Tags(core_.tag_stream()),
            (std::vector<std::pair<int, int>>{
                {0x81, 0x90}, {0x82, 1}, {0x81, 0x91}, {0x85, 255}, {0x85, 255}, {0x87, 90}}));
  // 400 kHz from the 19200 kHz input clock.
  EXPECT_EQ(core_.clock_control(), 21u | 0x5000000u);

  // Two separate transfers when the read mode asks for it: the offset write
  // ends with STOP.
  slave_.read_mode = 2;
  x.length = 3;
  ASSERT_EQ(tzbsp_i2c_read(0, &config_, &x), 0);
  EXPECT_EQ(Tags(core_.tag_stream())[1], std::make_pair(0x83, 1));
}

TEST_F(I2cTest, WritesOffsetThenData) {
  ASSERT_EQ(tzbsp_i2c_open(0), 0);
  slave_.offset_width = 1;  // two offset bytes, most significant first
  uint8_t data[3] = {7, 8, 9};
  tzbsp_i2c_xfer x = {0x1234, reinterpret_cast<uintptr_t>(data), 3, 0};
  ASSERT_EQ(tzbsp_i2c_write(0, &config_, &x), 0);
  EXPECT_EQ(x.transferred, 5u);
  ASSERT_EQ(core_.Slave(kSlave)->writes.size(), 1u);
  EXPECT_EQ(core_.Slave(kSlave)->writes[0], (std::vector<uint8_t>{0x12, 0x34, 7, 8, 9}));

  // A bus of 2000 kHz needs a divider below 6.
  const uint32_t fast = 2000;
  tzbsp_i2c_config cfg = {&fast, &slave_};
  EXPECT_EQ(tzbsp_i2c_write(0, &cfg, &x), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000047u);
}

TEST_F(I2cTest, BusyBusIsClearedOnce) {
  ASSERT_EQ(tzbsp_i2c_open(0), 0);
  uint8_t b = 0;
  tzbsp_i2c_xfer x = {0, reinterpret_cast<uintptr_t>(&b), 1, 0};
  slave_.offset_width = 0;
  // One bus clear frees it.
  core_.HoldBus(1);
  EXPECT_EQ(tzbsp_i2c_write(0, &config_, &x), 0);
  EXPECT_EQ(core_.bus_clears(), 1u);
  // Held through the clear: fails and sends nothing.
  core_.HoldBus(5);
  const size_t writes = core_.Slave(kSlave)->writes.size();
  EXPECT_EQ(tzbsp_i2c_write(0, &config_, &x), -1);
  EXPECT_EQ(g_tzbsp_i2c_last_event, 0xc000047u);
  EXPECT_EQ(core_.bus_clears(), 2u);
  EXPECT_TRUE(core_.tag_stream().empty());
  EXPECT_EQ(core_.Slave(kSlave)->writes.size(), writes);
}

TEST_F(I2cTest, DriverChecksAndNack) {
  i2c_device* dev = nullptr;
  ASSERT_EQ(i2c_attach(0x2000021, &dev), 0u);
  i2c_device* again = nullptr;
  EXPECT_EQ(i2c_attach(0x2000021, &again), 0u);
  EXPECT_EQ(again, dev);
  i2c_result r;
  i2c_sequence empty = {nullptr, 0};
  EXPECT_EQ(i2c_read(nullptr, &empty, nullptr, &r), I2C_ERR_NULL_HANDLE);
  EXPECT_EQ(i2c_read(dev, nullptr, nullptr, &r), I2C_ERR_NULL_SEQUENCE);
  EXPECT_EQ(i2c_read(dev, &empty, nullptr, nullptr), I2C_ERR_NULL_RESULT);
  EXPECT_EQ(i2c_read(dev, &empty, nullptr, &r), I2C_ERR_NOT_POWERED);
  EXPECT_EQ(i2c_power(dev, 3), I2C_ERR_BAD_POWER);
  ASSERT_EQ(i2c_power(dev, 2), 0u);
  EXPECT_EQ(i2c_get_power(dev), 2u);

  // A slave that is not there NACKs its address: a bus status error.
  uint8_t in[2];
  i2c_chunk c = {in, 2};
  i2c_transfer tr = {&c, 2, 0x23, I2C_DIR_READ, 0};
  const i2c_bus_settings bus = {400, 100};
  const i2c_sequence seq = {&tr, 1};
  EXPECT_EQ(i2c_read(dev, &seq, &bus, &r), I2C_ERR_BUS_STATUS | 0x8u);
  EXPECT_EQ(r.read, 0u);
  EXPECT_EQ(i2c_detach(dev), 0u);
}

// The device layer's I2C record answers 0 with no handle.
TEST(I2cDeviceLayer, AttachAnswersNoHandle) {
  uintptr_t h = 5;
  EXPECT_EQ(tzbsp_i2c_dal_attach(nullptr, 0x2000021, &h), 0);
  EXPECT_EQ(h, 0u);
}

}  // namespace
