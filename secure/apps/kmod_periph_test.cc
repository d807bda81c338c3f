// The peripheral service objects over the serial-core, BAM and pin
// controller models: who may use an SPI device or an I2C bus and what an
// object's release gives back, the GPIO object's argument conversions, and
// the secure-element channel's result codes and T=1 receive against a
// modelled secure element.
#include "secure/apps/kmod_periph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/soc/bam_model.h"
#include "platform/soc/kwp_model.h"
#include "platform/soc/tlmm_model.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/kmod_test_fixture.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/i2c_kwp.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/sched.h"
#include "secure/kernel/timer.h"

// The bus-lock calls the I2C object makes, answered with g_lock_result.
namespace {
std::vector<std::pair<uint32_t, uint32_t>> g_lock_calls;
int g_lock_result = 0;
}  // namespace
extern "C" int __wrap_tzbsp_app_kwp_gpio_lock(uint32_t index, uint32_t entry) {
  g_lock_calls.push_back({index, entry});
  return g_lock_result;
}

namespace {

using Args = std::vector<tzbsp_app_arg>;

constexpr uint64_t kCoreBase = 0x07575000;  // SPI device 0 and I2C bus 0
constexpr uint64_t kBlsp1Bam = 0x07544000;
constexpr uint8_t kSlave = 0x48;
constexpr uint32_t kRx = 13;  // device 0's receive pipe

// A counter that moves 50 us (960 ticks of 19.2 MHz) on every read, so that
// the drivers' and the channel's waits take steps instead of host time.
class SteppedCounter : public soc::Model {
 public:
  uint32_t Read32(uint64_t offset) override {
    if (offset != 0) return static_cast<uint32_t>(ticks_ >> 32);
    ticks_ += 960;
    return static_cast<uint32_t>(ticks_);
  }
  void Write32(uint64_t, uint32_t) override {}

 private:
  uint64_t ticks_ = 0;
};

class PeriphTest : public KmodTest {
 protected:
  void SetUp() override {
    KmodTest::SetUp();
    ASSERT_EQ(tzbsp_tlmm_init(), 0);
    bam_forget();
    tzbsp_spi_reset();
    tzbsp_i2c_reset();
    g_lock_calls.clear();
    g_lock_result = 0;
    soc::AttachModel(TZBSP_TIMER1_BASE, 0x1000, &counter_);
    core_.Attach(kCoreBase);
    core_.AddSlave(kSlave);
    bam_ = soc::BamModel(24);
    bam_.Connect(&loopback_);
    soc::AttachModel(kBlsp1Bam, bam_.Size(), &bam_);
    heap_after_init_ = tzbsp_heap_pool()->used;
  }
  void TearDown() override {
    // The drivers keep their devices across a close; what the objects
    // themselves allocated must be gone.
    const uint64_t used = tzbsp_heap_pool()->used;
    tzbsp_spi_reset();
    tzbsp_i2c_reset();
    if (!HasFailure()) {
      EXPECT_LE(used, heap_after_init_ + kDriverHeap);
    }
    heap_after_init_ = tzbsp_heap_pool()->used;
    KmodTest::TearDown();
  }
  static constexpr uint64_t kDriverHeap = 4096;

  SteppedCounter counter_;
  soc::KwpI2cModel core_;
  soc::BamModel bam_;
  soc::SpiLoopback loopback_;
};

// An app's SPI configuration for the loopback slave: 8 bits, 1 MHz,
// loopback on.
std::vector<uint32_t> SpiConfig() { return {0, 0, 0, 0, 0, 8, 1000000, 0, 1, 0, 0}; }

TEST_F(PeriphTest, SpiDeviceBelongsToTheObjectThatOpenedIt) {
  Service a(0x10), b(0x10);
  uint32_t dev = 0, far = 15;
  Args open = {Val(dev)}, open_far = {Val(far)};
  EXPECT_EQ(a.Call(1, open_far, 1), TZBSP_SVC_FAILED);
  ASSERT_EQ(a.Call(1, open, 1), 0) << std::hex << g_tzbsp_spi_last_event;
  // Another object is refused without reaching the driver, which would
  // log its own refusal.
  g_tzbsp_spi_last_event = 0;
  EXPECT_EQ(b.Call(1, open, 1), TZBSP_SVC_FAILED);
  EXPECT_EQ(b.Call(0, open, 1), TZBSP_SVC_FAILED);
  EXPECT_EQ(g_tzbsp_spi_last_event, 0u);
  EXPECT_EQ(tzbsp_kmod_spi_owner(0), a.obj.ctx);

  std::vector<uint32_t> config = SpiConfig();
  std::vector<uint8_t> out(24), in(32, 0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(3 * i + 1);
  uint64_t written = 0;
  Args duplex = {Val(dev), Buf(config.data(), 44), Buf(out), Val(written), Buf(in.data(), 24)};
  EXPECT_EQ(b.Call(4, duplex, 0x23), TZBSP_SVC_FAILED);
  ASSERT_EQ(a.Call(4, duplex, 0x23), 0) << std::hex << g_tzbsp_spi_last_event;
  EXPECT_EQ(written, 24u);
  EXPECT_EQ(duplex[4].b.size, 24u);
  EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.begin() + 24), out);
  Args write = {Val(dev), Buf(config.data(), 44), Buf(out), Val(written)};
  EXPECT_EQ(b.Call(3, write, 0x13), TZBSP_SVC_FAILED);
  EXPECT_EQ(a.Call(3, write, 0x13), 0);
  Args short_config = {Val(dev), Buf(config.data(), 40), Buf(out), Val(written)};
  EXPECT_EQ(a.Call(3, short_config, 0x13), TZBSP_SVC_UNSUPPORTED);

  // A retained object keeps its device; the last release closes it.
  tzbsp_app_obj_call(a.obj, TZBSP_OP_RETAIN, nullptr, 0);
  tzbsp_app_obj_release(a.obj);
  EXPECT_EQ(tzbsp_kmod_spi_owner(0), a.obj.ctx);
  tzbsp_app_obj_release(a.obj);
  a.obj = {nullptr, nullptr};
  EXPECT_EQ(tzbsp_kmod_spi_owner(0), nullptr);
  ASSERT_EQ(b.Call(1, open, 1), 0);
  EXPECT_EQ(b.Call(0, open, 1), 0);
  EXPECT_EQ(tzbsp_kmod_spi_owner(0), nullptr);
}

// The app's code words reach the core as the driver's fields: 1 → 0, 2 → 1,
// anything else 2. What the core is programmed with is compared with the
// same configuration given to the driver directly.
TEST_F(PeriphTest, SpiConfigurationWordsBecomeDriverFields) {
  Service spi(0x10);
  uint32_t dev = 0;
  Args open = {Val(dev)};
  ASSERT_EQ(spi.Call(1, open, 1), 0);
  auto programmed = [&](size_t mark) {
    std::vector<std::pair<uint64_t, uint32_t>> w;
    for (size_t i = mark; i < soc::BusLog().size(); ++i) {
      const soc::BusAccess& a = soc::BusLog()[i];
      if (a.write && (a.pa == kCoreBase + 0x300 || a.pa == kCoreBase + 0x304)) {
        w.push_back({a.pa - kCoreBase, a.value});
      }
    }
    return w;
  };
  struct Case {
    uint32_t code;
    uint32_t field;
  } cases[] = {{1, 0}, {2, 1}, {7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<uint32_t> config = {c.code, c.code, c.code, c.code, c.code, 8, 1000000, 0, 1, 1, 0};
    std::vector<uint8_t> out(4, 0x5a);
    uint64_t written = 0;
    Args write = {Val(dev), Buf(config.data(), 44), Buf(out), Val(written)};
    size_t mark = soc::BusLog().size();
    ASSERT_EQ(spi.Call(3, write, 0x13), 0);
    const auto via_object = programmed(mark);
    const tzbsp_spi_config direct = {1000000, c.field, c.field, c.field, c.field, c.field,
                                     8,       0,       1,       1,       0};
    const tzbsp_spi_buffer w = {reinterpret_cast<uintptr_t>(out.data()), 4};
    mark = soc::BusLog().size();
    ASSERT_EQ(tzbsp_spi_write(0, &direct, &w), 0);
    EXPECT_EQ(via_object, programmed(mark));
    EXPECT_EQ(via_object.size(), 2u);
  }
}

// An app's I2C configuration for the slave: one offset byte, read with a
// repeated START, 400 kHz.
std::vector<uint32_t> I2cConfig(uint32_t first = 0) {
  return {first, kSlave, 2, 0, 0, 400, 0, 0, 0, 0};
}

TEST_F(PeriphTest, I2cBusNeedsItsOpenerOrItsLockHolder) {
  Service opener(0x2b), locker(0x2b), other(0x2b);
  uint32_t bus = 0, far = 12;
  Args one = {Val(bus)}, one_far = {Val(far)};
  EXPECT_EQ(opener.Call(1, one_far, 1), TZBSP_SVC_FAILED);
  ASSERT_EQ(opener.Call(1, one, 1), 0) << std::hex << g_tzbsp_i2c_last_event;

  std::vector<uint32_t> config = I2cConfig();
  uint32_t where[2] = {0, 0x40};
  std::vector<uint8_t> buf(8, 0);
  auto read = [&](Service& s) {
    Args a = {Buf(where, 8), Buf(config.data(), 40), Buf(buf)};
    const int32_t r = s.Call(2, a, 0x12);
    return std::make_pair(r, a[2].b.size);
  };
  // Unlocked: only the opener transfers (any other object used to).
  EXPECT_EQ(read(other), std::make_pair(TZBSP_SVC_FAILED, uint64_t{8}));
  EXPECT_EQ(read(opener), std::make_pair(0, uint64_t{8}));
  EXPECT_EQ(buf[0], 0x40);
  EXPECT_EQ(buf[7], 0x47);

  // Locked: only the lock holder, even against the opener.
  ASSERT_EQ(locker.Call(4, one, 1), 0);
  EXPECT_EQ(opener.Call(4, one, 1), TZBSP_SVC_FAILED);
  EXPECT_EQ(opener.Call(5, one, 1), TZBSP_SVC_FAILED);
  EXPECT_EQ(read(opener).first, TZBSP_SVC_FAILED);
  EXPECT_EQ(read(locker).first, 0);
  uint8_t data[2] = {1, 2};
  uint64_t sent = 0;
  Args write = {Buf(where, 8), Buf(config.data(), 40), Buf(data, 2), Val(sent)};
  EXPECT_EQ(other.Call(3, write, 0x13), TZBSP_SVC_FAILED);
  ASSERT_EQ(locker.Call(3, write, 0x13), 0);
  EXPECT_EQ(sent, 3u);  // the offset byte and the data
  // Word 0 other than 0 passes no slave, which the driver refuses.
  config[0] = 1;
  EXPECT_EQ(read(locker).first, TZBSP_SVC_FAILED);
  config[0] = 0;

  // Closing: nobody else; the lock holder may.
  EXPECT_EQ(other.Call(0, one, 1), TZBSP_SVC_FAILED);
  EXPECT_EQ(g_lock_calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  // A failing unlock keeps the entry.
  g_lock_result = 4;
  EXPECT_EQ(locker.Call(5, one, 1), TZBSP_SVC_FAILED);
  EXPECT_EQ(tzbsp_kmod_i2c_lock_holder(0), locker.obj.ctx);
  g_lock_result = 0;

  // The opener's release closes its bus; the holder's gives the lock back.
  tzbsp_app_obj_release(opener.obj);
  opener.obj = {nullptr, nullptr};
  EXPECT_EQ(tzbsp_i2c_close(0), -1);  // already closed
  tzbsp_app_obj_release(locker.obj);
  locker.obj = {nullptr, nullptr};
  EXPECT_EQ(tzbsp_kmod_i2c_lock_holder(0), nullptr);
  EXPECT_EQ(g_lock_calls.back(), std::make_pair(0u, 3u));
}

TEST_F(PeriphTest, GpioObjectConvertsSettings) {
  // The pin controller of the driver's own fixture, started afresh from it.
  LoadDevcfgFixture("devcfg_fixture_tlmm");
  tzbsp_tlmm_reset();
  ASSERT_EQ(tzbsp_tlmm_init(), 0);
  heap_after_init_ = tzbsp_heap_pool()->used;
  soc::TlmmModel tlmm(1000);
  tlmm.Attach(0x03100000);
  Service gpio(0x2d);
  char name[6] = {'s', 'p', 'i', '_', 'c', 's'};  // not terminated
  uint32_t id = 0;
  Args claim = {Buf(name, sizeof(name)), Val(id)};
  ASSERT_EQ(gpio.Call(0, claim, 0x11), 0);
  EXPECT_EQ(id & 0xffff, 800u);
  Args null_name = {Buf(nullptr, 0), Val(id)};
  EXPECT_EQ(gpio.Call(0, null_name, 0x11), TZBSP_SVC_FAILED);

  struct Case {
    uint32_t direction, pull, drive;
    int32_t result;
    uint32_t config;  // after the call
  } cases[] = {
      {1, 1, 2, 0, 0x28d},
      {2, 1, 2, TZBSP_SVC_FAILED, 0x28d},  // neither input nor output
      {0, 4, 2, TZBSP_SVC_FAILED, 0x28d},
      {0, 1, 8, TZBSP_SVC_FAILED, 0x28d},
  };
  for (const Case& c : cases) {
    uint32_t words[4] = {id, c.direction, c.pull, c.drive};
    Args a = {Buf(words, 16)};
    EXPECT_EQ(gpio.Call(2, a, 1), c.result) << c.direction << c.pull << c.drive;
    EXPECT_EQ(tlmm.Config(800), c.config);
  }
  uint32_t mode[2] = {id, 0};
  Args plain = {Buf(mode, 8)};
  ASSERT_EQ(gpio.Call(5, plain, 1), 0);
  EXPECT_EQ(tlmm.Config(800), 0x281u);  // plain GPIO
  mode[1] = 3;
  ASSERT_EQ(gpio.Call(5, plain, 1), 0);
  EXPECT_EQ(tlmm.Config(800), 0x28du);  // the configured function
  tlmm.SetInput(800, true);
  uint32_t level = 7;
  Args in = {Val(id), Val(level)};
  ASSERT_EQ(gpio.Call(4, in, 0x11), 0);
  EXPECT_EQ(level, 1u);
  Args release = {Val(id)};
  EXPECT_EQ(gpio.Call(1, release, 1), 0);
  EXPECT_EQ(gpio.Call(1, release, 1), TZBSP_SVC_FAILED);
}

TEST(SecureElementCodes, TableBothWays) {
  const std::pair<uint32_t, int32_t> table[] = {{0, 0},  {4, 1},  {1, 10}, {2, 11},
                                                {3, 12}, {5, 13}, {6, 14}, {7, 15},
                                                {8, 16}, {9, 17}, {10, 1}, {0x1234, 1}};
  for (const auto& e : table) EXPECT_EQ(tzbsp_se_external(e.first), e.second) << e.first;
  EXPECT_EQ(tzbsp_se_internal(10), 1u);
  EXPECT_EQ(tzbsp_se_internal(11), 2u);
  EXPECT_EQ(tzbsp_se_internal(17), 9u);
  EXPECT_EQ(tzbsp_se_internal(2), 4u);  // not in the table
}

// The channel against the modelled secure element on device 0, as app 7.
class SecureElementTest : public PeriphTest {
 protected:
  static constexpr uint32_t kApp = 7, kClient = 5;
  void SetUp() override {
    PeriphTest::SetUp();
    tzbsp_sched_core_init();
    bam_.Connect(&element_);
    AsApp(kApp);
  }
  void TearDown() override {
    tzbsp_se_close(kApp, 0);
    tzbsp_se_reset();
    AsApp(0);
    PeriphTest::TearDown();
  }
  void AsApp(uint32_t id) {
    tzbsp_thread* t = tzbsp_cur_app();
    ASSERT_NE(t, nullptr);
    ctx_.app_id = id;
    t->app = id != 0 ? &ctx_ : nullptr;
  }
  // Registers, opens device 0 and adds the client.
  void Ready(Service& se) {
    Args none;
    ASSERT_EQ(se.Call(0, none, 0), 0);
    uint8_t open[5] = {0, 0, 0, 0, 0};
    Args o = {Buf(open, 5)};
    ASSERT_EQ(se.Call(2, o, 1), 0);
    uint32_t client = kClient;
    Args c = {Val(client)};
    ASSERT_EQ(se.Call(4, c, 1), 0);
  }
  // An I-block with the LRC the standard defines: the XOR of every byte.
  static std::vector<uint8_t> IBlock(const std::vector<uint8_t>& inf, uint8_t nad = 0x5a) {
    std::vector<uint8_t> b(inf.size() + 3);
    b[0] = nad;
    b[2] = static_cast<uint8_t>(inf.size());
    std::copy(inf.begin(), inf.end(), b.begin() + 3);
    uint8_t lrc = 0;
    for (uint8_t x : b) lrc ^= x;
    b.push_back(lrc);
    return b;
  }
  int32_t Send(Service& se, std::vector<uint8_t> block, uint32_t client = kClient) {
    Args a = {Val(client), Buf(block)};
    return se.Call(7, a, 2);
  }
  // Operation 8: its code and the received count.
  std::pair<int32_t, uint64_t> Receive(Service& se, std::vector<uint8_t>& buf, uint32_t mode = 10,
                                       uint32_t timeout_us = 10000) {
    uint32_t words[3] = {kClient, mode, timeout_us};
    Args a = {Buf(words, 12), Buf(buf)};
    const int32_t r = se.Call(8, a, 0x11);
    return {r, a[1].b.size};
  }
  uint32_t ReadsServed() const {
    uint32_t n = 0;
    for (const auto& d : bam_.Served()) n += d.pipe == kRx;
    return n;
  }
  static void ExpectValidBlock(const std::vector<uint8_t>& b, size_t n) {
    ASSERT_GE(n, 4u);
    EXPECT_EQ(b[0], 0xa5);
    EXPECT_EQ(b[2] + 4u, n);
    uint8_t lrc = 0;
    for (size_t i = 0; i + 1 < n; ++i) lrc ^= b[i];
    EXPECT_EQ(b[n - 1], lrc);
  }

  soc::SpiSecureElement element_;
  tzbsp_app_ctx ctx_ = {};
};

TEST_F(SecureElementTest, ArgumentCodes) {
  Service se(0xff);
  Args none;
  AsApp(8);
  EXPECT_EQ(Send(se, IBlock({1})), 1);  // not registered
  AsApp(kApp);
  Ready(se);
  EXPECT_EQ(se.Call(0, none, 0), 1);  // registered twice
  uint32_t client = kClient;
  Args c = {Val(client)};
  EXPECT_EQ(se.Call(4, c, 1), 13);  // the caller already has this client
  EXPECT_EQ(se.Call(9, none, 0), TZBSP_SVC_UNSUPPORTED);
  EXPECT_EQ(Send(se, {0xa5, 0, 0}), 13);    // shorter than a block
  EXPECT_EQ(Send(se, IBlock({1}), 6), 14);  // no such client
  std::vector<uint8_t> three(3);
  EXPECT_EQ(Receive(se, three), std::make_pair(17, uint64_t{0}));

  ASSERT_EQ(Send(se, IBlock({0x00, 0xa4, 0x04, 0x00})), 10);  // sent, response pending
  ASSERT_EQ(element_.Received().size(), 1u);
  EXPECT_EQ(element_.Received()[0], IBlock({0x00, 0xa4, 0x04, 0x00}));
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(Receive(se, buf, 11).first, 1);  // mode 11 while a response is pending
  // Another client may not send while this one's response is pending.
  client = 6;
  ASSERT_EQ(se.Call(4, c, 1), 0);
  EXPECT_EQ(Send(se, IBlock({1}), 6), 11);

  const auto got = Receive(se, buf);
  ASSERT_EQ(got.first, 0);
  EXPECT_EQ(got.second, 8u);  // the command's four bytes echoed
  ExpectValidBlock(buf, got.second);
  EXPECT_EQ(tzbsp_se_clients()[0].state, 0u);

  // Only the device's opener closes it; deregistering drops the records.
  AsApp(8);
  ASSERT_EQ(se.Call(0, none, 0), 0);
  uint32_t dev = 0;
  Args d = {Val(dev)};
  EXPECT_EQ(se.Call(3, d, 1), 1);
  EXPECT_EQ(se.Call(1, none, 0), 0);
  AsApp(kApp);
  EXPECT_EQ(se.Call(1, none, 0), 0);
  for (uint32_t i = 0; i < TZBSP_SE_CLIENTS; ++i) EXPECT_EQ(tzbsp_se_clients()[i].id, 0u);
  EXPECT_EQ(Send(se, IBlock({1})), 1);
}

TEST_F(SecureElementTest, ResponseLongerThanTheBuffer) {
  Service se(0xff);
  Ready(se);
  std::vector<uint8_t> inf(20);
  for (size_t i = 0; i < inf.size(); ++i) inf[i] = static_cast<uint8_t>(0x90 + i);
  element_.SetResponse(inf);

  ASSERT_EQ(Send(se, IBlock({0x80, 0xca})), 10);
  std::vector<uint8_t> small(23);
  EXPECT_EQ(Receive(se, small), std::make_pair(17, uint64_t{3}));
  EXPECT_EQ(small[2], 20);

  ASSERT_EQ(Send(se, IBlock({0x80, 0xca})), 10);
  std::vector<uint8_t> fits(24);
  const auto got = Receive(se, fits);
  ASSERT_EQ(got, std::make_pair(0, uint64_t{24}));
  ExpectValidBlock(fits, 24);
  EXPECT_EQ(std::vector<uint8_t>(fits.begin() + 3, fits.begin() + 23), inf);

  // Operation 6 sends and receives in one call.
  uint32_t words[2] = {kClient, 10000};
  std::vector<uint8_t> cmd = IBlock({0x80, 0xca}), rsp(40);
  Args a = {Buf(words, 8), Buf(cmd), Buf(rsp)};
  ASSERT_EQ(se.Call(6, a, 0x12), 0);
  EXPECT_EQ(a[2].b.size, 24u);
  ExpectValidBlock(rsp, 24);
}

TEST_F(SecureElementTest, PollingForTheBlock) {
  Service se(0xff);
  Ready(se);
  std::vector<uint8_t> buf(64);

  // Time-out 0: one byte is read, and a busy element ends it as pending.
  element_.SetDelay(1);
  ASSERT_EQ(Send(se, IBlock({1, 2})), 10);
  bam_.ClearServed();
  EXPECT_EQ(Receive(se, buf, 10, 0), std::make_pair(10, uint64_t{0}));
  EXPECT_EQ(ReadsServed(), 1u);
  // Ready now: the address byte continues with the block.
  bam_.ClearServed();
  const auto got = Receive(se, buf, 10, 0);
  ASSERT_EQ(got, std::make_pair(0, uint64_t{6}));
  EXPECT_EQ(ReadsServed(), 3u);  // address byte, header, information and check byte
  ExpectValidBlock(buf, 6);

  // A slow element is waited for within the time-out, 50 us per poll here.
  element_.SetDelay(5);
  ASSERT_EQ(Send(se, IBlock({3})), 10);
  EXPECT_EQ(Receive(se, buf, 10, 100000).first, 0);
  element_.SetDelay(1000);
  ASSERT_EQ(Send(se, IBlock({3})), 10);
  EXPECT_EQ(Receive(se, buf, 10, 500).first, 10);

  // A silent element fails the reads; the response stays pending.
  element_.SetSilent(true);
  EXPECT_EQ(Receive(se, buf, 10, 0).first, 10);
  // A record not waiting for a response reports the driver failure.
  const_cast<tzbsp_se_client*>(tzbsp_se_clients())[0].state = 0;
  EXPECT_EQ(Receive(se, buf, 10, 0).first, 16);
}

// The modelled element answers a block with a wrong check byte with an
// R-block reporting the EDC error, and an S-block request with its
// response.
TEST_F(SecureElementTest, ElementChecksTheEdc) {
  Service se(0xff);
  Ready(se);
  std::vector<uint8_t> bad = IBlock({1, 2, 3});
  bad.back() ^= 0xff;
  ASSERT_EQ(Send(se, bad), 10);
  std::vector<uint8_t> buf(16);
  ASSERT_EQ(Receive(se, buf), std::make_pair(0, uint64_t{4}));
  EXPECT_EQ(buf[1], 0x81);
  ExpectValidBlock(buf, 4);

  // An information-field-size request for 254 bytes.
  std::vector<uint8_t> resync = {0x5a, 0xc1, 1, 0xfe, 0};
  resync[4] = static_cast<uint8_t>(0x5a ^ 0xc1 ^ 1 ^ 0xfe);
  ASSERT_EQ(Send(se, resync), 10);
  ASSERT_EQ(Receive(se, buf), std::make_pair(0, uint64_t{5}));
  EXPECT_EQ(buf[1], 0xe1);
  EXPECT_EQ(buf[3], 0xfe);
  ExpectValidBlock(buf, 5);
}

}  // namespace
