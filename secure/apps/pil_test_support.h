// A device to load the peripheral image loader's test images on (made by
// pil_image_test_support.h): a kernel with the loader started over the OEM
// configuration's subsystem window, whose memory belongs to a peripheral VM.
#ifndef SECURE_APPS_PIL_TEST_SUPPORT_H_
#define SECURE_APPS_PIL_TEST_SUPPORT_H_

#include "secure/apps/pil.h"
#include "secure/apps/pil_image_test_support.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "secure/access/ac_range.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/ce_engine.h"
#include "secure/kernel/fatal.h"
#include "secure/kernel/heap.h"
#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/phys.h"
#include "secure/security/keystore.h"
#include "secure/security/secboot_test_support.h"
#include "secure/security/ssd.h"
#include "secure/security/ssd_test_support.h"

namespace pil_test {

// The subsystem window of the fixture's OEM configuration starts here; the
// test's memory covers its first 4 MiB.
constexpr uint64_t kWindow = 0x8b000000;
constexpr uint64_t kMemory = 0x400000;
constexpr uint64_t kMeta = kWindow + 0x3f0000;  // metadata, above the images

class PilTest : public KernelTest, public ssd_test::SsdMaker {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    tzbsp_heap_deinit();  // the heap is laid out afresh in the reset memory
    tzbsp_pil_reset();    // copies of the last test's heap are forgotten
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    tzbsp_keystore_reset();
    tzbsp_ssd_reset();
    tzbsp_oem_reset();
    LoadDevcfgFixture("devcfg_fixture_pil");
    memory_ = static_cast<uint8_t*>(soc::MapArena(kWindow, memory_size_));
    ASSERT_NE(memory_, nullptr);
    // The window's pages belong to a peripheral VM (VM 4, read-write).
    for (uint64_t pa = kWindow; pa < kWindow + memory_size_; pa += 0x1000) {
      g_tzbsp_ac_table.owners[(pa - g_tzbsp_ac_table.ddr_base) / 0x1000] = 0x24;
    }
    soc::PokeRegister(tzbsp_layout::kSecbootChipId, kChipId);
    SecureBoot(secure_);
    tzbsp_test_debug_policy_flag(3);  // events reach the log
    ASSERT_EQ(tzbsp_pil_init(), 0) << soc::LogText();
    tzbsp_pil_set_hyp_flag(false);  // shutdown and start run their hooks
  }

  // Secure boot fused on (with the test root) or off, before anything reads
  // the secure-boot state.
  void SecureBoot(bool on) { FuseSecureBoot(TestPki(kFusedHwId).root_hash, on); }

  void Place(uint64_t pa, const Bytes& b) {
    ASSERT_GE(pa, kWindow);
    ASSERT_LE(pa + b.size(), kWindow + memory_size_);
    std::memcpy(memory_ + (pa - kWindow), b.data(), b.size());
  }

  int Init(uint32_t id, const PilImage& img) {
    Place(meta_at_, img.meta);
    Mark();
    return tzbsp_pil_init_image_smc(id, meta_at_, results_);
  }

  void Mark() { mark_ = soc::LogText().size(); }
  bool Logged(uint32_t event) const {
    char text[16];
    snprintf(text, sizeof(text), "(%x", event);
    const std::string log = soc::LogText();
    return log.find(text, mark_ <= log.size() ? mark_ : 0) != std::string::npos;
  }

  // The entry of the boot region record and its digest's soundness.
  void ExpectRecord(uint32_t id, uint64_t start, uint64_t size) {
    const auto* r = static_cast<const uint8_t*>(phys_ptr(tzbsp_region_table_addr(), 256));
    ASSERT_NE(r, nullptr);
    uint64_t got[2];
    std::memcpy(got, r + 16 * id, 16);
    EXPECT_EQ(got[0], start);
    EXPECT_EQ(got[1], size);
    EXPECT_EQ(Sha(r, 224), Bytes(r + 224, r + 256)) << "record digest";
  }

  bool secure_ = true;
  uint64_t memory_size_ = kMemory;  // mapped from kWindow
  uint64_t meta_at_ = kMeta;
  uint8_t* memory_ = nullptr;
  uint64_t results_[3] = {};
  size_t mark_ = 0;
};

}  // namespace pil_test

#endif  // SECURE_APPS_PIL_TEST_SUPPORT_H_
