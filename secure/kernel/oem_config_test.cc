#include "secure/kernel/oem_config.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "secure/kernel/kernel_test_fixture.h"
#include "secure/kernel/sched.h"

namespace {

constexpr uint64_t kPairs = 0x066a0000;  // where the fixture's reset-reason list points

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class OemTest : public KernelTest {
 protected:
  void LoadPlatformBlob() {
    LoadDevcfgFixture("devcfg_fixture_platform");
    const tzbsp_reset_reason_pair pairs[] = {{61, 0x3d}, {227, 0xe3}};
    std::memcpy(phys_ptr(kPairs, sizeof(pairs)), pairs, sizeof(pairs));
  }
};

TEST_F(OemTest, DefaultsWithoutTheDevice) {
  tzbsp_devcfg_handle h;
  EXPECT_EQ(tzbsp_oem_get_handle(&h), -1);
  EXPECT_EQ(tzbsp_oem_get_wdog_bark_time(), 6000u);
  EXPECT_EQ(tzbsp_oem_get_wdog_bite_time(), 22000u);
  EXPECT_EQ(tzbsp_oem_get_counter_enable_rpmb(), 1);
  EXPECT_EQ(tzbsp_oem_get_keystore_enable_rpmb(), 1);
  EXPECT_EQ(tzbsp_oem_get_clear_pil_region(), 1);
  EXPECT_EQ(tzbsp_oem_get_rpmb_key_provision(), 0);
  EXPECT_EQ(tzbsp_oem_get_rpmb_autoprovisioning(), 0);
  uint8_t apps = 9, modem = 9;
  EXPECT_EQ(tzbsp_oem_get_rot_transfer(&apps, &modem), 1);
  EXPECT_EQ(apps, 9);  // the first call writes nothing
  EXPECT_EQ(tzbsp_oem_get_rot_transfer(&apps, &modem), 0);
  EXPECT_EQ(apps, 0);
  EXPECT_EQ(modem, 0);
  EXPECT_EQ(tzbsp_oem_get_rot_transfer(nullptr, &modem), 1);
  EXPECT_EQ(tzbsp_secure_app_pimem_enabled(), 1);
  EXPECT_EQ(tzbsp_secure_app_pimem_base(), 0x0b200000u);
  EXPECT_EQ(tzbsp_secure_app_pimem_size(), 0x00e00000u);
  EXPECT_NE(soc::LogText().find("(7000140)"), std::string::npos);
  EXPECT_EQ(tzbsp_oem_get_pil_load_regions(), -1);
  uint64_t addr;
  uint32_t len;
  EXPECT_EQ(tzbsp_oem_get_rot_pk_hash1(&addr, &len), 1);
  uint8_t key[32], context[32];
  ASSERT_EQ(tzbsp_oem_get_rpmb_test_key(key), 0);
  EXPECT_EQ(std::memcmp(key, "Mq7Zt2VbLx9Ws4Nd8Hc3Rf6Jk1Pg5Ye0", 32), 0);
  ASSERT_EQ(tzbsp_oem_get_rpmb_key_context(context), 0);
  EXPECT_EQ(std::memcmp(context, "Tc4Xn8Lq2Wv6Zb0Hm5Rs9Kd3Gf7Jp1Ya", 32), 0);
  EXPECT_EQ(tzbsp_oem_get_rpmb_test_key(nullptr), 1);
}

TEST_F(OemTest, DeviceMakerSettings) {
  LoadPlatformBlob();
  EXPECT_EQ(tzbsp_oem_get_wdog_bark_time(), 9000u);
  EXPECT_EQ(tzbsp_oem_get_wdog_bite_time(), 22000u);  // present with 0
  EXPECT_EQ(tzbsp_oem_get_counter_enable_rpmb(), 0);
  EXPECT_EQ(tzbsp_oem_get_keystore_enable_rpmb(), 1);  // 5 is not 0
  EXPECT_EQ(tzbsp_oem_get_clear_pil_region(), 1);      // absent
  EXPECT_EQ(tzbsp_oem_get_rpmb_key_provision(), 0);    // 2 is not exactly 1
  EXPECT_EQ(tzbsp_oem_get_rpmb_autoprovisioning(), 1);
  uint8_t apps = 9, modem = 9;
  EXPECT_EQ(tzbsp_oem_get_rot_transfer(&apps, &modem), 0);
  EXPECT_EQ(apps, 0);
  EXPECT_EQ(modem, 1);
  ASSERT_EQ(tzbsp_oem_pil_regions(), 0);
  EXPECT_EQ(tzbsp_oem_pil_region_values()->secure_app_end, 0x86700000u);
  EXPECT_EQ(tzbsp_oem_pil_region_values()->subsys_start, 0x8b000000u);
  EXPECT_EQ(tzbsp_oem_pil_region_values()->subsys_end, 0x8d000000u);
  uint64_t addr = 0;
  uint32_t len = 0;
  ASSERT_EQ(tzbsp_oem_get_rot_pk_hash1(&addr, &len), 0);
  ASSERT_EQ(len, 5u);  // byte sequences report one more than their values
  // The RPMB input key is set; a context of three values is not 32 bytes
  // and leaves the build's value.
  uint8_t key[32], context[32];
  ASSERT_EQ(tzbsp_oem_get_rpmb_test_key(key), 0);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(key[i], 0x40 + i);
  ASSERT_EQ(tzbsp_oem_get_rpmb_key_context(context), 0);
  EXPECT_EQ(std::memcmp(context, "Tc4Xn8Lq2Wv6Zb0Hm5Rs9Kd3Gf7Jp1Ya", 32), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(addr), "\1\2\3\4", 4), 0);
  EXPECT_EQ(tzbsp_oem_get_rot_enc_key1(&addr, &len), 1);
  // A value above 1 is logged, leaves PIMEM on and is read again next time.
  EXPECT_EQ(tzbsp_secure_app_pimem_enabled(), 1);
  EXPECT_EQ(tzbsp_oem_disable_secure_app_pimem(), 0);
  EXPECT_EQ(Count(soc::LogText(), "(700013f)"), 2u);
}

TEST_F(OemTest, CachedSettingsAreReadOnce) {
  EXPECT_EQ(tzbsp_oem_get_wdog_bark_time(), 6000u);
  LoadPlatformBlob();
  EXPECT_EQ(tzbsp_oem_get_wdog_bark_time(), 6000u);
  EXPECT_EQ(tzbsp_oem_get_pil_load_regions(), 0);  // read on every call
}

TEST_F(OemTest, ResetReasons) {
  LoadPlatformBlob();
  struct {
    uint32_t before, irq, after;
  } cases[] = {{0x11, 0, 0x11}, {0x11, 61, 0x3d}, {0x11, 227, 0xe3},
               {0x11, 5, 0},    {0, 0, 0},        {0, 61, 0x3d}};
  for (const auto& c : cases) {
    phys_write32(TZBSP_RESET_REASON_WORD, c.before);
    tzbsp_oem_set_reset_reason(c.irq);
    EXPECT_EQ(phys_read32(TZBSP_RESET_REASON_WORD), c.after) << c.before << " " << c.irq;
  }
  SetUp();  // no list: the word is left alone
  phys_write32(TZBSP_RESET_REASON_WORD, 0x11);
  tzbsp_oem_set_reset_reason(61);
  EXPECT_EQ(phys_read32(TZBSP_RESET_REASON_WORD), 0x11u);
}

TEST_F(OemTest, CommonLibraryConfiguration) {
  uint8_t out[64];
  uint32_t len = 0;
  const char k65[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  EXPECT_EQ(tzbsp_vortal_get_config("level", 5, 0, out, sizeof(out), &len), TZBSP_VCFG_NO_DEVICE);
  LoadPlatformBlob();
  struct {
    const char* name;
    uint32_t name_len, capacity;
    int rc;
    uint32_t type, length;
    std::string value;
  } cases[] = {
      {"level", 5, 64, 0, 0x02, 4, std::string("\7\0\0\0", 4)},
      {"label", 5, 64, 0, 0x10, 6, "common"},
      {"key", 3, 64, 0, 0x11, 4, "\x09\x08\x07"},
      {"key", 3, 11, TZBSP_VCFG_TOO_SMALL, 0, 0, ""},
      {"key", 3, 12, 0, 0x11, 4, "\x09\x08\x07"},
      {"levelx", 5, 64, 0, 0x02, 4, std::string("\7\0\0\0", 4)},  // the length bounds the name
      {"own", 3, 64, TZBSP_VCFG_NO_DEVICE, 0, 0, ""},  // no device named after the thread
      {k65, 65, 64, TZBSP_VCFG_BAD_ARG, 0, 0, ""},
      {"level", 5, 0, TZBSP_VCFG_BAD_ARG, 0, 0, ""},
  };
  for (const auto& c : cases) {
    std::memset(out, 0xee, sizeof(out));
    ASSERT_EQ(tzbsp_vortal_get_config(c.name, c.name_len, 0, out, c.capacity, &len), c.rc)
        << c.name << " " << c.capacity;
    if (c.rc != 0) continue;
    uint32_t head[2];
    std::memcpy(head, out, 8);
    EXPECT_EQ(head[0], c.type) << c.name;
    EXPECT_EQ(head[1], c.length) << c.name;
    EXPECT_EQ(len, c.length + 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 8), c.value.size()), c.value);
  }
  EXPECT_EQ(tzbsp_vortal_get_config("level", 5, 0, out, 64, nullptr), TZBSP_VCFG_BAD_ARG);
  // The second node is the calling thread's own (an app's name).
  tzbsp_sched_core_init();
  tzbsp_thread_set_name("app1");
  ASSERT_EQ(tzbsp_vortal_get_config("own", 3, 0, out, 64, &len), 0);
  EXPECT_EQ(out[8], 11);
  EXPECT_EQ(tzbsp_vortal_get_config("none", 4, 0, out, 64, &len), TZBSP_VCFG_NO_PROPERTY);
}

// A sequence reports one more than the items it holds (the count is part of
// its length); when it closes the property data, the copy reads nothing past
// the data: the byte after it is 0 in the answer, as padding would be.
TEST_F(OemTest, CommonLibrarySequenceAtTheEndOfTheData) {
  LoadDevcfgFixture("devcfg_fixture_commonlib_end");
  uint64_t props = 0;
  ASSERT_EQ(tzbsp_devcfg_blob_word(&props, 1), 0);
  auto* data = static_cast<uint8_t*>(phys_ptr(props, 80));
  ASSERT_NE(data, nullptr);
  uint32_t total, words;
  std::memcpy(&total, data, 4);
  std::memcpy(&words, data + offsetof(tzbsp_devcfg_props, words), 4);
  ASSERT_EQ(total, words + 4);  // the empty word sequence is the last word
  struct {
    const char* name;
    uint32_t total;  // the property data's size, as the case sets it
    uint32_t type, length;
    std::string value;
  } cases[] = {
      {"none", total, 0x12, 1, std::string(1, '\0')},
      // The data cut to end right after the byte sequence.
      {"tail", words, 0x11, 8, std::string("\1\2\3\4\5\6\7\0", 8)},
  };
  for (const auto& c : cases) {
    std::memcpy(data, &c.total, 4);
    data[c.total] = 0xab;  // the byte after the property data
    uint8_t out[32];
    std::memset(out, 0xee, sizeof(out));
    uint32_t len = 0;
    ASSERT_EQ(tzbsp_vortal_get_config(c.name, 4, 0, out, sizeof(out), &len), TZBSP_VCFG_OK)
        << c.name;
    uint32_t head[2];
    std::memcpy(head, out, 8);
    EXPECT_EQ(head[0], c.type) << c.name;
    EXPECT_EQ(head[1], c.length) << c.name;
    EXPECT_EQ(len, c.length + 8) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 8), c.value.size()), c.value) << c.name;
  }
}

// A stand-in common library: its service table and sub-tables.
uint64_t g_registered;
uint64_t Register(const uint64_t* record) {
  g_registered = record[1];
  return 0;
}
uint64_t Query(uint64_t a, uint64_t b, uint64_t c, uint64_t, uint64_t, uint64_t) {
  return a * 100 + b * 10 + c;
}
uint64_t Echo(uint64_t a, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  return reinterpret_cast<const uint8_t*>(a)[31];
}

TEST_F(OemTest, CommonLibraryLink) {
  uint64_t reg_record[20] = {0, reinterpret_cast<uint64_t>(&Register)};
  uint64_t sub1[20] = {}, sub2[2] = {}, sub3[14] = {};
  sub1[9] = reinterpret_cast<uint64_t>(&Echo);
  sub2[1] = reinterpret_cast<uint64_t>(&Query);
  sub3[13] = reinterpret_cast<uint64_t>(&Query);
  uint64_t table[14] = {};
  table[1] = reinterpret_cast<uint64_t>(reg_record);
  table[3] = reinterpret_cast<uint64_t>(sub2);
  table[5] = reinterpret_cast<uint64_t>(sub3);
  EXPECT_EQ(tzbsp_commonlib_register(), -1);  // no library loaded
  EXPECT_EQ(tzbsp_vortal_call(2, 1, 1, 2, 3, 0, 0, 0), -1);
  ASSERT_EQ(tzbsp_commonlib_init(1, 2, reinterpret_cast<uint64_t>(table)), 0);
  EXPECT_EQ(g_registered, reinterpret_cast<uint64_t>(&tzbsp_vortal_halt_if));
  EXPECT_EQ(tzbsp_vortal_table(1), reinterpret_cast<uint64_t>(reg_record));
  EXPECT_EQ(tzbsp_vortal_call(2, 1, 1, 2, 3, 0, 0, 0), 123);
  EXPECT_EQ(tzbsp_vortal_call(3, 13, 4, 5, 6, 0, 0, 0), 456);
  EXPECT_EQ(tzbsp_vortal_call(3, 12, 4, 5, 6, 0, 0, 0), -1);  // not a served slot
  EXPECT_EQ(tzbsp_vortal_call(1, 9, 0, 0, 0, 0, 0, 0), -1);   // sub-table 1 is the record here
  uint64_t other[2] = {0, reinterpret_cast<uint64_t>(sub1)};
  tzbsp_vortal_set_tbl1(reinterpret_cast<uint64_t>(other));  // sub-table 1 = table word 1
  uint8_t record[32] = {};
  record[31] = 0x5c;
  EXPECT_EQ(tzbsp_vortal_call_record(1, 9, record), 0x5c);
  tzbsp_vortal_query_201();
  tzbsp_vortal_halt_if(2011);  // not the kept answer: returns
  EXPECT_EQ(g_tzbsp_vortal_halt_marker, 0u);
  EXPECT_EQ(tzbsp_vortal_set_table(0x1000, 3, 4), 0);
}

TEST_F(OemTest, StrchrAgainstTheCLibrary) {
  alignas(8) char text[64] = "0123456789abcdefghijklmnopqrstuvwxyz\x80\xff end";
  const int chars[] = {'0', '7', 'a', 'h', 'z', 0x80, 0xff, 'd', 'Q', 0, 0x100 + 'a'};
  for (int offset = 0; offset < 9; ++offset) {
    const char* s = text + offset;
    for (int c : chars) {
      EXPECT_EQ(tzbsp_strchr(s, c), std::strchr(s, c)) << offset << " " << c;
      const char* nul = std::strchr(s, c);
      EXPECT_EQ(tzbsp_strchrnul(s, c), nul ? nul : s + std::strlen(s)) << offset << " " << c;
    }
  }
}

}  // namespace
