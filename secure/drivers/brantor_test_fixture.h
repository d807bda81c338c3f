// The sensor test fixture: the chip model on SPI slot 0 behind BLSP1's
// BAM pipes, a calling app with a writable and a read-only region, and
// helpers that run commands through the system call's service.
#ifndef SECURE_DRIVERS_BRANTOR_TEST_FIXTURE_H_
#define SECURE_DRIVERS_BRANTOR_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "platform/soc/bam_model.h"
#include "platform/soc/brantor_model.h"
#include "platform/soc/kwp_model.h"
#include "secure/apps/app_mgr.h"
#include "secure/apps/app_objects.h"
#include "secure/drivers/bam.h"
#include "secure/drivers/brantor.h"
#include "secure/drivers/spi_kwp.h"
#include "secure/drivers/testing/brantor_rig.h"
#include "secure/drivers/tlmm.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/sched.h"

// Pair lists compare and print as lists of (state, count).
inline bool operator==(const BrantorTxPair& a, const BrantorTxPair& b) {
  return a.state == b.state && a.count == b.count;
}
inline std::ostream& operator<<(std::ostream& o, const BrantorTxPair& p) {
  return o << "(" << std::hex << int{p.state} << ", " << std::dec << int{p.count} << ")";
}

namespace brantor_test {

using Write = soc::BrantorChipModel::Write;

using brantor_rig::SteppedCounter;

// The calling app's memory: a writable and a read-only region.
struct AppMemory {
  alignas(16) uint8_t rw[98304];  // room for a capture's scratch and image buffers
  alignas(16) uint8_t ro[256];
};
inline AppMemory g_app;

// The sensor on SPI slot 0: BLSP1's first core on BAM pipes 12 and 13, with
// the chip model behind them, called by an app whose memory is g_app.
class BrantorTest : public KernelTest {
 protected:
  static constexpr uint64_t kCore = brantor_rig::kCore, kBlsp1Bam = brantor_rig::kBlsp1Bam,
                            kSscBam = 0x01e84000;

  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_TRUE(brantor_rig::ResetDrivers());
    brantor_rig::AttachChip(&counter_, &core_, &bam_, &chip_);
    ssc_bam_ = soc::BamModel(24);
    soc::AttachModel(kSscBam, ssc_bam_.Size(), &ssc_bam_);
    LoadDevcfgFixture("devcfg_fixture_brt");
    memset(&g_app, 0, sizeof(g_app));
    next_ = 0;
    ASSERT_NE(brantor_rig::CallAs(&ctx_, g_app.rw, sizeof(g_app.rw), g_app.ro, sizeof(g_app.ro)),
              nullptr);
  }
  void TearDown() override {
    if (tzbsp_thread* t = tzbsp_cur_app()) t->app = nullptr;
    BrantorDriverReset();
    tzbsp_spi_reset();
  }

  // The link and the SPI slots as at boot.
  static void ForgetLink() {
    BrantorLinkReset();
    bam_forget();
    tzbsp_spi_reset();
  }

  // Space in the app's writable memory, zeroed.
  uint8_t* Alloc(size_t size) {
    size = (size + 15) & ~size_t{15};
    EXPECT_LE(next_ + size, sizeof(g_app.rw));
    uint8_t* p = g_app.rw + next_;
    next_ += size;
    return p;
  }
  template <typename T>
  T* Put(const T& value) {
    T* p = reinterpret_cast<T*>(Alloc(sizeof(T)));
    memcpy(p, &value, sizeof(T));
    return p;
  }
  static uint64_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

  // Runs a command through the system call's service; the result word.
  // Whatever the command left in the write batch is sent afterwards, so
  // that the chip shows every write the command made.
  uint32_t Ioctl(uint32_t command, const void* buffer = nullptr) {
    uint32_t* words = reinterpret_cast<uint32_t*>(Alloc(8));
    words[0] = command;
    words[1] = 0xdeadbeef;
    Brantor_Driver_Ioctl(Addr(&words[0]), Addr(buffer), Addr(&words[1]));
    BrantorFlush();
    return words[1];
  }
  uint32_t IoctlU32(uint32_t command, uint32_t value) { return Ioctl(command, Put(value)); }

  // The log text that a call adds.
  template <typename Fn>
  static std::string Logged(Fn fn) {
    const std::string before = soc::LogText();
    fn();
    const std::string after = soc::LogText();
    return after.compare(0, before.size(), before) == 0 ? after.substr(before.size()) : after;
  }

  // Defaults, open, initialise: the chip ready for commands.
  void Ready() {
    ASSERT_EQ(Ioctl(6), 0u);
    ASSERT_EQ(Ioctl(8), 0u);
    chip_.ClearLog();
  }

  std::vector<uint32_t> Writes(uint32_t reg) const { return chip_.WritesTo(reg); }
  std::vector<BrantorTxPair> Pairs() const {
    return {g_brantor_tx_pairs, g_brantor_tx_pairs + g_brantor_tx_pair_count};
  }

  SteppedCounter counter_;
  soc::KwpI2cModel core_;
  soc::BamModel bam_, ssc_bam_;  // BLSP1's, and the sensor block's for slot 13
  soc::BrantorChipModel chip_;
  tzbsp_app_ctx ctx_ = {};
  size_t next_ = 0;
};

}  // namespace brantor_test

#endif  // SECURE_DRIVERS_BRANTOR_TEST_FIXTURE_H_
