// provisioning_app run by the host kernel: loaded and started through the
// SMCs, opened by the trusted-app manager with its module object and the
// common library, and sent a client command.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apps/provisioning/prov_app.h"
#include "apps/provisioning/prov_host.h"
#include "platform/normal_world/normal_world.h"
#include "platform/vortal/vortal.h"
#include "secure/apps/app_deps.h"
#include "secure/apps/app_mgr.h"
#include "secure/kernel/platform.h"

namespace {

using normal_world::NormalWorld;

template <typename T>
uint64_t Addr(T v) {
  return (uint64_t)(v);
}

class ProvKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prov_host_register_code();
    prov_app_reset();
    ASSERT_EQ(nw_.DeclareAppRegion(), 0);
    uint8_t lib[1024];
    const size_t n = vortal_build_image(lib, sizeof(lib), 2);
    ASSERT_GT(n, 0u);
    ASSERT_EQ(nw_.Smc(0x32000107, {0, n, nw_.Put(lib, n)}).value, 0);
  }
  void TearDown() override { prov_app_reset(); }

  // The host image: the entry and one writable segment for the image data.
  uint64_t Image(size_t* length) {
    const size_t data_at = TZBSP_HOST_IMAGE_AT + sizeof(tzbsp_host_image);
    std::vector<uint8_t> image(data_at);
    std::memcpy(image.data(),
                "\x7f"
                "ELF",
                4);
    image[4] = 2;
    tzbsp_host_image h = {};
    std::memcpy(h.magic, "HOSTIMG", 8);
    h.entry = Addr(&vesk_app_entry);
    std::memset(h.hash, 0x3c, sizeof(h.hash));
    h.count = 1;
    const uint32_t size = (sizeof(prov_image_data) + 0xfff) & ~0xfffu;
    h.segments[0] = {static_cast<uint32_t>(data_at), 0, size, TZBSP_PERM_R | TZBSP_PERM_W};
    std::memcpy(image.data() + TZBSP_HOST_IMAGE_AT, &h, sizeof(h));
    *length = image.size();
    return nw_.Put(image.data(), image.size());
  }

  NormalWorld nw_;
};

TEST_F(ProvKernelTest, StartsOpensAndServesACommand) {
  size_t length = 0;
  const uint64_t at = Image(&length);
  normal_world::SmcAnswer start = nw_.Smc(0x32000101, {0, length, at});
  ASSERT_EQ(start.value, 0);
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
