// Start-up fuse provisioning and the root-of-trust transfer over the
// simulated fuse controller and watchdog: images from the provisioning-image
// builder sealed with the digest of the sha256sum tool, the results and
// the device resets they end in, the random rows, and the transfer's rows.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/soc/timer_models.h"
#include "secure/crypto/ce_api.h"
#include "secure/crypto/prng.h"
#include "secure/kernel/phys.h"
#include "secure/kernel/platform.h"
#include "secure/kernel/watchdog.h"
#include "secure/security/fuse_provision.h"
#include "secure/security/fuse_provision_image.h"
#include "secure/security/fuse_test_fixture.h"
#include "secure/security/rot_transfer.h"

// The kernel's random source as provisioning sees it: the bytes the last
// 40-byte request received, and a switch that makes such requests come back
// empty (other requests, such as the crypto engine's, are served as usual).
uint8_t g_random40[40];
bool g_random40_fails = false;

extern "C" uint32_t __real_tzbsp_prng_getdata(uint8_t* buffer, uint32_t length);
extern "C" uint32_t __wrap_tzbsp_prng_getdata(uint8_t* buffer, uint32_t length) {
  if (length == sizeof(g_random40) && g_random40_fails) return 0;
  uint32_t got = __real_tzbsp_prng_getdata(buffer, length);
  if (length == sizeof(g_random40) && got == length) std::memcpy(g_random40, buffer, length);
  return got;
}

namespace {

using fuse_prov::Entry;
using fuse_prov::Image;
using fuse_prov::Section;

// The SHA-256 of data as the sha256sum tool computes it.
std::vector<uint8_t> Sha256sum(const uint8_t* data, size_t length) {
  std::string name = testing::TempDir() + "fuse_prov_XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data, length), static_cast<ssize_t>(length));
  close(fd);
  std::string cmd = std::string("sha256sum ") + path.data();
  FILE* p = popen(cmd.c_str(), "r");
  char hex[65] = {};
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(fread(hex, 1, 64, p), 64u);
  pclose(p);
  unlink(path.data());
  std::vector<uint8_t> out(32);
  for (int i = 0; i < 32; ++i) {
    unsigned v = 0;
    sscanf(hex + 2 * i, "%2x", &v);
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

// The image's bytes with the reference digest in place.
std::vector<uint8_t> Sealed(const Image& image) {
  std::vector<uint8_t> out = image.Build();
  std::vector<uint8_t> d = Sha256sum(out.data(), image.Covered());
  std::memcpy(out.data() + image.Covered(), d.data(), 32);
  return out;
}

// A case's image: the sealed bytes of |image| after |change|.
std::function<std::vector<uint8_t>()> SealedAfter(Image image, std::function<void(Image&)> change) {
  return [image, change] {
    Image changed = image;
    change(changed);
    return Sealed(changed);
  };
}

constexpr uint32_t kSettingRow = 0x701a0;  // region 11
constexpr uint32_t kKeyRow = 0x701e8;      // region 13
constexpr uint32_t kRandomRow = 0x70270;   // region 14, 20 rows

// A first-stage setting and a main-section key row.
Image TwoRows() {
  Image image;
  image.sections.push_back({TZBSP_FUSE_PROV_SECTION_FIRST, {{1, kSettingRow, 0x11, 0x2200, 0}}});
  image.sections.push_back({TZBSP_FUSE_PROV_SECTION_MAIN, {{3, kKeyRow, 0xcafe0000, 0x5, 0}}});
  return image;
}

// A main section with n class-2 rows.
Image RandomRows(uint32_t n) {
  Image image;
  Section s{TZBSP_FUSE_PROV_SECTION_MAIN, {}};
  for (uint32_t k = 0; k < n; ++k) s.entries.push_back({2, kRandomRow + 8 * k, 0, 0, 0});
  image.sections.push_back(s);
  return image;
}

class ProvisionTest : public FuseTest {
 protected:
  void SetUp() override {
    FuseTest::SetUp();
    // The digest goes through the crypto engine, set up afresh.
    tzbsp_ce_driver_forget();
    tzbsp_ce_api_forget();
    // The watchdog lives in memory shared with death-test children, so the
    // test sees how a stopping child armed it.
    if (wdog_ == nullptr) {
      void* m = mmap(nullptr, sizeof(soc::WatchdogModel), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(m, MAP_FAILED);
      wdog_ = new (m) soc::WatchdogModel;
    } else {
      wdog_->~WatchdogModel();
      new (wdog_) soc::WatchdogModel;
    }
    soc::AttachModel(TZBSP_WDOG_BASE, 0x1000, wdog_);
  }
  void TearDown() override {
    FuseTest::TearDown();
    if (wdog_ != nullptr) {
      wdog_->~WatchdogModel();
      munmap(wdog_, sizeof(soc::WatchdogModel));
      wdog_ = nullptr;
    }
  }

  static uint8_t* Area() {
    return static_cast<uint8_t*>(
        phys_ptr(tzbsp_layout::kFuseProvisionArea, TZBSP_FUSE_PROV_AREA_SIZE));
  }
  static void Place(const std::vector<uint8_t>& bytes) {
    std::memset(Area(), 0, TZBSP_FUSE_PROV_AREA_SIZE);
    if (!bytes.empty()) std::memcpy(Area(), bytes.data(), bytes.size());
  }
  static bool AreaEmpty() {
    for (uint32_t i = 0; i < TZBSP_FUSE_PROV_AREA_SIZE; ++i) {
      if (Area()[i] != 0) return false;
    }
    return true;
  }
  static uint32_t Marker(uint32_t i) {
    return phys_read32(tzbsp_layout::kFuseProvisionMarker + 4 * i);
  }

  soc::WatchdogModel* wdog_ = nullptr;
};

enum class Reset { kNone, kPsHold, kWatchdog };

TEST_F(ProvisionTest, ResultsAndResets) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> image;
    std::function<void()> prepare;  // fuse rows as the device has them
    uint32_t result;
    Reset reset;
  };
  auto nothing = [] {};
  const Case cases[] = {
      {"an all-zero area", [] { return std::vector<uint8_t>(); }, nothing, 0, Reset::kNone},
      {"rows already blown", [] { return Sealed(TwoRows()); },
       [] {
         Row(kSettingRow, 0x11, 0x2200);
         Row(kKeyRow, 0xcafe0000, 0x5);
         Row(0x70158, 1u << 26, 0);  // random rows done
         Row(0x70150, 0, 1u << 26);
       },
       0, Reset::kNone},
      {"rows blown", [] { return Sealed(TwoRows()); }, nothing, 0, Reset::kPsHold},
      {"33 sections", SealedAfter(Image(), [](Image& image) { image.section_count = 33; }), nothing,
       19, Reset::kWatchdog},
      {"another magic", SealedAfter(TwoRows(), [](Image& image) { image.magic1 = 0x2a126f28; }),
       nothing, 0, Reset::kNone},
      {"version 3", SealedAfter(TwoRows(), [](Image& image) { image.version = 3; }), nothing, 5,
       Reset::kWatchdog},
      {"digest of other bytes",
       [] {
         std::vector<uint8_t> bytes = Sealed(TwoRows());
         bytes[TwoRows().Covered()] ^= 1;
         return bytes;
       },
       nothing, 9, Reset::kWatchdog},
      {"header without sections", [] { return Sealed(Image()); }, nothing, 17, Reset::kNone},
      {"header length 31", SealedAfter(TwoRows(), [](Image& image) { image.header_length = 31; }),
       nothing, 6, Reset::kWatchdog},
      {"digest past the area",
       [] {
         Image image;
         image.header_length = TZBSP_FUSE_PROV_AREA_SIZE - 48;
         image.section_count = 1;
         std::vector<uint8_t> bytes = image.Build();
         bytes.resize(0x40);
         return bytes;
       },
       nothing, 20, Reset::kWatchdog},
      {"closed by fuse", [] { return Sealed(TwoRows()); }, [] { Row(0x70158, 1u << 24, 0); }, 11,
       Reset::kNone},
      {"section kind 2", SealedAfter(TwoRows(), [](Image& image) { image.sections[1].kind = 2; }),
       nothing, 8, Reset::kWatchdog},
      {"section size not 20 per entry",
       SealedAfter(TwoRows(), [](Image& image) { image.sections[1].size = 21; }), nothing, 6,
       Reset::kWatchdog},
      {"section past the area",
       SealedAfter(
           TwoRows(),
           [](Image& image) { image.sections[1].offset = TZBSP_FUSE_PROV_AREA_SIZE - 0x10; }),
       nothing, 6, Reset::kWatchdog},
      {"entries past the area",
       SealedAfter(TwoRows(),
                   [](Image& image) {
                     image.sections[1].count = 1024;
                     image.sections[1].size = 1024 * 20;
                   }),
       nothing, 6, Reset::kWatchdog},
      {"random rows half marked", [] { return Sealed(RandomRows(1)); },
       [] { Row(0x70150, 0, 1u << 26); }, 16, Reset::kWatchdog},
      {"random row not empty", [] { return Sealed(RandomRows(2)); },
       [] { Row(kRandomRow + 8, 0, 1); }, 0, Reset::kNone},
      {"write fails",
       SealedAfter(TwoRows(),
                   [](Image& image) {
                     image.sections[0].entries[0].row = 0x70320;  // raw programming refused
                   }),
       [] { soc::PokeRegister(TZBSP_FUSE_ECC_ENABLE, 1u << 17); }, 12, Reset::kWatchdog},
  };
  for (const Case& c : cases) {
    SetUp();
    c.prepare();
    Place(c.image());
    EXPECT_EQ(tzbsp_fuse_provision(Area(), TZBSP_FUSE_PROV_AREA_SIZE), c.result) << c.what;

    SetUp();
    c.prepare();
    Place(c.image());
    if (c.reset == Reset::kNone) {
      tzbsp_fuse_provision_init();
      EXPECT_FALSE(tzbsp_fuse_provision_blew()) << c.what;
    } else {
      char expected[64];
      snprintf(expected, sizeof(expected),
               c.reset == Reset::kPsHold ? "[(]6000036 3c2 %x " : "[(]6000037 3ae %x ", c.result);
      EXPECT_EXIT(tzbsp_fuse_provision_init(), testing::ExitedWithCode(soc::kHaltExitStatus),
                  expected)
          << c.what;
    }
    EXPECT_TRUE(AreaEmpty()) << c.what;
    const bool watchdog = c.reset == Reset::kWatchdog;
    EXPECT_EQ(Marker(0) == TZBSP_FUSE_PROV_MARKER0 && Marker(1) == TZBSP_FUSE_PROV_MARKER1,
              watchdog)
        << c.what;
    EXPECT_EQ(wdog_->enabled(), watchdog) << c.what;
    if (watchdog) {
      EXPECT_EQ(wdog_->bark_ticks(), 1000u * 32) << c.what;
      EXPECT_EQ(wdog_->bite_ticks(), 500u * 32) << c.what;
    }
  }
}

TEST_F(ProvisionTest, BlowsThePassesAndClearsTheEntries) {
  Place(Sealed(TwoRows()));
  EXPECT_EQ(tzbsp_fuse_provision(Area(), TZBSP_FUSE_PROV_AREA_SIZE), 0u);
  EXPECT_TRUE(tzbsp_fuse_provision_blew());
  EXPECT_EQ(Word(kSettingRow), 0x11u);
  EXPECT_EQ(Word(kSettingRow + 4), 0x2200u);
  EXPECT_EQ(Word(kKeyRow), 0xcafe0000u);
  EXPECT_EQ(Word(kKeyRow + 4), 0x5u);
  // Each blown entry's bit words are cleared in place.
  const uint32_t first = TwoRows().Covered() + 32 + TZBSP_FUSE_PROV_ENTRIES;
  uint32_t words[2];
  std::memcpy(words, Area() + first + 8, 8);
  EXPECT_EQ(words[0] | words[1], 0u);
}

TEST_F(ProvisionTest, FiveRandomRowsUseTheFortyBytesAsWordPairs) {
  Place(Sealed(RandomRows(5)));
  std::memset(g_random40, 0, sizeof(g_random40));
  EXPECT_EQ(tzbsp_fuse_provision(Area(), TZBSP_FUSE_PROV_AREA_SIZE), 0u);
  uint32_t random[10];
  std::memcpy(random, g_random40, sizeof(random));
  for (uint32_t k = 0; k < 5; ++k) {
    const uint32_t row = kRandomRow + 8 * k;
    EXPECT_EQ(Word(row), random[2 * k]) << k;
    EXPECT_EQ(Word(row + 4), tzbsp_fuse_row_ecc(random[2 * k], random[2 * k + 1] & 0xffffff)) << k;
    EXPECT_EQ(Word(row + 4) & 0x80000000u, 0u) << k;  // bit 31 stays clear
  }
  EXPECT_EQ(Word(kRandomRow + 40), 0u);

  // A random generator that delivers nothing ends the run.
  SetUp();
  Place(Sealed(RandomRows(1)));
  g_random40_fails = true;
  EXPECT_EQ(tzbsp_fuse_provision(Area(), TZBSP_FUSE_PROV_AREA_SIZE), 14u);
  g_random40_fails = false;
  EXPECT_EQ(Word(kRandomRow) | Word(kRandomRow + 4), 0u);
}

TEST_F(ProvisionTest, SixRandomRowsAreRefusedBeforeAnythingIsBlown) {
  Image image = RandomRows(6);
  image.sections[0].entries.push_back({2, kRandomRow + 48, 0, 0, 1});  // skipped: not counted
  image.sections.push_back({TZBSP_FUSE_PROV_SECTION_FIRST, {{1, kSettingRow, 0x11, 0, 0}}});
  Place(Sealed(image));
  EXPECT_EQ(tzbsp_fuse_provision(Area(), TZBSP_FUSE_PROV_AREA_SIZE), 6u);
  EXPECT_FALSE(tzbsp_fuse_provision_blew());
  EXPECT_EQ(Word(kSettingRow), 0u) << "the first-stage section was not blown either";
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(Word(kRandomRow + 8 * k), 0u) << k;

  // Five counted rows and a skipped sixth are taken.
  SetUp();
  image = RandomRows(5);
  image.sections[0].entries.push_back({2, kRandomRow + 40, 0, 0, 1});
  Place(Sealed(image));
  EXPECT_EQ(tzbsp_fuse_provision(Area(), TZBSP_FUSE_PROV_AREA_SIZE), 0u);
  EXPECT_EQ(Word(kRandomRow + 40) | Word(kRandomRow + 44), 0u);
}

TEST_F(ProvisionTest, PassesTakeTheirClasses) {
  const bool expected[6][8] = {
      {false, true, false, false, false, true, true, false},  // pass 0: 1, 5, 6
      {true, false, false, false, false, false, false, false},
      {false, false, true, false, false, false, false, false},
      {false, false, false, true, false, false, false, false},
      {false, false, false, false, true, false, false, false},
      {false, false, false, false, false, false, false, true},  // pass 5: 7
  };
  for (uint32_t pass = 0; pass < 6; ++pass) {
    for (uint32_t c = 0; c < 8; ++c) {
      EXPECT_EQ(tzbsp_fuse_class_in_pass(pass, c), expected[pass][c]) << pass << " " << c;
    }
  }
  EXPECT_FALSE(tzbsp_fuse_class_in_pass(6, 1));
}

// The root-of-trust transfer with the device maker's configuration of the
// fixture: the modem's images, key hash bytes 1 to 32.
class RotTest : public FuseTest {
 protected:
  void SetUp() override {
    pmic_fixture_ = "devcfg_fixture_rot";
    FuseTest::SetUp();
    tzbsp_test_enforce_secboot();
  }
  static uint32_t RowWrites() {
    uint32_t n = 0;
    for (uint32_t row = 0x706f8; row <= 0x70718; row += 8) n += Word(row) | Word(row + 4);
    return n + Word(0x70160) + Word(0x70158);
  }
};

TEST_F(RotTest, ModemAloneWritesTheRecordAndActivates) {
  EXPECT_EQ(tzbsp_rot_transfer_init(), 0);
  uint8_t record[33];
  for (int i = 0; i < 32; ++i) record[i] = static_cast<uint8_t>(i + 1);
  record[32] = 2;  // MODEM
  for (uint32_t i = 0; i < 5; ++i) {
    const uint32_t row = 0x706f8 + 8 * i;
    uint8_t chunk[7] = {};
    std::memcpy(chunk, record + 7 * i, i == 4 ? 5 : 7);
    uint32_t low, high = 0;
    std::memcpy(&low, chunk, 4);
    std::memcpy(&high, chunk + 4, 3);
    EXPECT_EQ(Word(row), low) << std::hex << row;
    EXPECT_EQ(Word(row + 4), tzbsp_fuse_row_ecc(low, high)) << std::hex << row;
  }
  EXPECT_EQ(Word(0x70718 + 4) & 0xff, 2u) << "the selection byte";
  EXPECT_EQ(Word(0x70160), 0x40000000u);
  EXPECT_EQ(Word(0x70158), 0x40000030u);

  // The rows are written once: a second start-up leaves them.
  const uint32_t writes = soc::FuseRom().Writes(0x706f8);
  EXPECT_EQ(tzbsp_rot_transfer_init(), 0);
  EXPECT_EQ(soc::FuseRom().Writes(0x706f8), writes);
}

TEST_F(RotTest, NothingIsWrittenWhenRefusedOrSkipped) {
  struct {
    const char* what;
    const char* fixture;
    std::function<void()> prepare;
    int result;
    const char* logged;
  } cases[] = {
      {"a 31-byte hash", "devcfg_fixture_rot_short", [] {}, 1, "(8000036 1d8 20 1f "},
      {"no authentication", "devcfg_fixture_rot", [] { soc::PokeRegister(0x7604c, 0); }, 0,
       nullptr},
      {"transfer blocked by fuse", "devcfg_fixture_rot", [] { Row(0x74188, 1u << 20, 0); }, 0,
       nullptr},
      {"boot chain's word set", "devcfg_fixture_rot",
       [] { g_tzbsp_boot_info.records[0].word_64 = 1; }, 0, nullptr},
      {"no configuration", "devcfg_fixture_pmic", [] {}, 1, "(8000033 1c9 "},
  };
  for (const auto& c : cases) {
    pmic_fixture_ = c.fixture;
    FuseTest::SetUp();
    tzbsp_test_enforce_secboot();
    c.prepare();
    EXPECT_EQ(tzbsp_rot_transfer_init(), c.result) << c.what;
    EXPECT_EQ(RowWrites(), 0u) << c.what;
    if (c.logged != nullptr) {
      EXPECT_NE(soc::LogText().find(c.logged), std::string::npos) << c.what;
    }
  }
}

TEST_F(RotTest, AFailedRowStopsTheTransfer) {
  // The third row does not take its bits: the read-back fails the transfer
  // and the rows after it and the activation stay unwritten.
  soc::FuseRom().DropWrites(0x70708);
  EXPECT_EQ(tzbsp_rot_transfer_init(), 1);
  EXPECT_NE(Word(0x706f8), 0u);
  EXPECT_NE(Word(0x70700), 0u);
  EXPECT_EQ(Word(0x70710) | Word(0x70718) | Word(0x70160) | Word(0x70158), 0u);
  EXPECT_NE(soc::LogText().find("(8000038 95 70708 "), std::string::npos) << soc::LogText();
  EXPECT_NE(soc::LogText().find("(800002f 70708 "), std::string::npos);

  tzbsp_fuse_row_request bad = {0x70400, 1, 0, 0};  // between regions
  EXPECT_EQ(tzbsp_fuse_write_verify(&bad), 1);
  EXPECT_NE(bad.status, 0u);
  EXPECT_EQ(tzbsp_fuse_write_verify(nullptr), 1);
}

TEST_F(ProvisionTest, PlatformFinalStepProvisions) {
  Place(Sealed(TwoRows()));
  EXPECT_EXIT(tzbsp_platform_final_init(), testing::ExitedWithCode(soc::kHaltExitStatus),
              "[(]6000036 3c2 0 ");
  EXPECT_TRUE(AreaEmpty());
}

}  // namespace
