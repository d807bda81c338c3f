#include "secure/access/ac_services.h"

#include "gtest/gtest.h"

namespace {

// Only the low byte of the value is kept; the status word is untouched.
TEST(AcServices, ModeByteKeepsTheLowByte) {
  tzbsp_ac_services_reset();
  for (uint32_t v : {0x12345678u, 0xffu, 0x100u}) {
    tzbsp_ac_mode_set(v);
    EXPECT_EQ(tzbsp_ac_mode_get(), v & 0xff) << std::hex << v;
    EXPECT_EQ(tzbsp_ac_status_get(), 0u);
  }
}

}  // namespace
