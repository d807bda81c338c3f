// Set-up of the tests of the RPMB service and its users: the kernel's test
// fixture with the PMIC configured (the provisioned mark is a fuse), a
// fresh boot of the normal world with its RPMB listener registered and an
// RPMB device behind it, the crypto engine with a known hardware key, and
// the service at boot state. Service calls run on a kernel thread while the
// normal world answers the listener (Serve).
#ifndef SECURE_SECURITY_RPMB_TEST_FIXTURE_H_
#define SECURE_SECURITY_RPMB_TEST_FIXTURE_H_

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/normal_world/normal_world.h"
#include "platform/normal_world/rpmb_device.h"
#include "platform/soc/ce_model.h"
#include "platform/soc/fuserom_model.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/boot_info.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/platform.h"
#include "secure/security/fuserom.h"
#include "secure/security/rpmb.h"

class RpmbTest : public KernelTest {
 public:
  static constexpr uint32_t kListenerSize = 0x4000;

  void SetUp() override {
    KernelTest::SetUp();
    nw_.reset(new normal_world::NormalWorld);
    tzbsp_fuserom_reset();
    ConfigurePmic("devcfg_fixture_pmic");
    g_tzbsp_boot_info.records[0].debug_state = TZBSP_BOOT_DEBUG_STATE_ALLOWED;
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    for (int i = 0; i < 32; ++i) hw_key_[i] = static_cast<uint8_t>(0xa5 ^ (13 * i));
    soc::CryptoEngine().SetHardwareKey(0, hw_key_);
    soc::CryptoEngine().SetHardwareKey(1, hw_key_);
    tzbsp_rpmb_reset();
    // The DDR channel that lending the listener's buffer programs.
    g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
    // The listener's buffer 1 MB into the normal world's memory: earlier
    // tests of the same program may have mapped smaller arenas at its start,
    // which would then shadow the buffer for the crypto engine's reads.
    buffer_ = ((nw_->Alloc(0x111000) + 0xfff) & ~uint64_t{0xfff}) + 0x100000;
    MakeDevice({});
  }
  void TearDown() override { tzbsp_heap_deinit(); }

  // A device of config behind the listener, whose buffer is length bytes.
  void MakeDevice(const normal_world::RpmbDevice::Config& config, uint32_t length = kListenerSize) {
    dev_.reset(new normal_world::RpmbDevice(config));
    if (length != registered_) {
      if (registered_ != 0) nw_->Smc(0x32000202, {TZBSP_RPMB_LISTENER_ID});
      ASSERT_EQ(nw_->Smc(0x32000201, {TZBSP_RPMB_LISTENER_ID, buffer_, length}).value, 0);
      registered_ = length;
    }
    normal_world::RpmbDevice* d = dev_.get();
    nw_->RegisterListener(TZBSP_RPMB_LISTENER_ID,
                          [d](uint8_t* b, size_t n) { return d->Serve(b, n); });
  }

  // A production device: debug disabled in the fuses, a permission row and
  // the secure-debug field set, so that the RPMB key comes from the
  // hardware key.
  static void SecuredFuses() {
    soc::FuseRom().SetWord(0x74190, 1u << 5 | 1u << 7 | 1u << 1);
    soc::FuseRom().SetWord(0x7418c, 1u << 31);
    soc::FuseRom().SetWord(0x74378, 0x20);
    soc::FuseRom().SetWord(0x7208c, 0x2);
  }

  // The kernel's RPMB key as it derives it now.
  static void KernelKey(uint8_t out[32]) { ASSERT_EQ(tzbsp_rpmb_get_key(out), 0); }
  // The device already carries the kernel's key.
  void Provisioned() {
    uint8_t key[32];
    KernelKey(key);
    dev_->ProgramKey(key);
  }

  // Runs call on a kernel thread (an app's when ident is given) while the
  // normal world serves the listener; its result.
  int Serve(std::function<int()> call, const uint8_t* ident = nullptr) {
    int r = 0x7fff;
    EXPECT_TRUE(nw_->RunServing([&] { r = call(); }, ident));
    return r;
  }

  static bool Logged(const std::string& text) {
    return soc::LogText().find(text) != std::string::npos;
  }

  std::unique_ptr<normal_world::NormalWorld> nw_;
  std::unique_ptr<normal_world::RpmbDevice> dev_;
  uint64_t buffer_ = 0;
  uint32_t registered_ = 0;
  uint8_t hw_key_[32];
};

#endif  // SECURE_SECURITY_RPMB_TEST_FIXTURE_H_
