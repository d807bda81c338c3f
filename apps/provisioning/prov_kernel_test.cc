// provisioning_app run by the host kernel: its signed image authenticated
// and loaded by the kernel's ELF loader, started through the SMCs, opened
// by the trusted-app manager with its module object and the common
// library, and sent a client command.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/prov_host.h"
#include "platform/normal_world/normal_world.h"
#include "platform/vortal/vortal.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_image_test_support.h"
#include "secure/apps/app_mgr.h"
#include "secure/kernel/platform.h"

namespace {

using normal_world::NormalWorld;

class ProvKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prov_host_register_code();
    prov_app_reset();
    app_image_test::FuseTestRoot();
    ASSERT_EQ(nw_.DeclareAppRegion(), 0);
    ASSERT_EQ(Load(0x32000107, app_image_test::VortalImage(2)).value, 0);
  }
  void TearDown() override { prov_app_reset(); }

  // The app's signed image: its entry names the app's host entry, and one
  // writable segment holds the image data.
  static app_image_test::HostImage Image() {
    const uint64_t size = (sizeof(prov_image_data) + 0xfff) & ~uint64_t{0xfff};
    return app_image_test::MakeHostImage(kProvHostEntryName, {{{}, size}});
  }

  normal_world::SmcAnswer Load(uint32_t smc, const app_image_test::HostImage& image) {
    return nw_.Smc(
        smc, {image.meta_len, image.image_len(), nw_.Put(image.bytes.data(), image.bytes.size())});
  }

  NormalWorld nw_;
};

TEST_F(ProvKernelTest, StartsOpensAndServesACommand) {
  // A changed byte of the image is refused by the loader's digest check.
  app_image_test::HostImage tampered = Image();
  tampered.bytes[tampered.segment_at(0) + 1] ^= 1;
  const normal_world::SmcAnswer refused = Load(0x32000101, tampered);
  EXPECT_EQ(refused.value, -2);
  EXPECT_EQ(refused.results[0], static_cast<uint64_t>(-13));
  EXPECT_EQ(g_prov_app_refs, 0u);

  normal_world::SmcAnswer start = Load(0x32000101, Image());
  ASSERT_EQ(start.value, 0) << start.results[0];
  EXPECT_EQ(start.results[1], 0xee01u);
  const uint32_t id = static_cast<uint32_t>(start.results[2]);
  ASSERT_NE(tzbsp_find_app_slot(id), nullptr);
  EXPECT_EQ(g_vortal.lib_inits, 1u);  // the manager's open ran the hand-shake
  EXPECT_EQ(g_prov_app_refs, 1u);     // held by the app's module as its provider

  // TZ_PROV_CMD_GET_VERSION through a client command, its buffers lent on
  // the DDR channel.
  g_tzbsp_ddr_ranges[0][0] = {0x80000000, 0x3ff00000, 0, {}};
  const uint64_t pages = (nw_.Alloc(0x4000) + 0xfff) & ~uint64_t{0xfff};
  const uint64_t req = pages, resp = pages + 0x1000;
  const uint32_t cmd = 11;
  std::memcpy(nw_.At(req), &cmd, 4);
  std::memset(nw_.At(resp), 0xcc, 16);
  const uint32_t rest[2] = {static_cast<uint32_t>(resp), 16};
  normal_world::SmcAnswer sent = nw_.Smc(0x30000001, {id, req, 4, nw_.Put(rest, sizeof(rest))});
  EXPECT_EQ(sent.results[1], 0xee01u);
  uint32_t version = 0, result = 1;
  std::memcpy(&version, nw_.At(resp + 4), 4);
  std::memcpy(&result, nw_.At(resp + 8), 4);
  EXPECT_EQ(version, 40000u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(nw_.Smc(0x32000102, {id}).value, 0);
}

}  // namespace
