// Anti-rollback versions over the simulated fuse controller and an RPMB
// device behind the normal world's listener: the shared thermometer field,
// the per-id fuse fields, the id routing and the version table in the
// kernel's partition 0.
#include "secure/security/rollback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/soc/fuserom_model.h"
#include "secure/kernel/platform_interim.h"
#include "secure/security/rpmb_test_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RollbackTest : public RpmbTest {
 protected:
  void SetUp() override {
    RpmbTest::SetUp();
    tzbsp_rollback_reset();
    std::memset(tzbsp_rollback_current_id(), 0, 8);
  }
  static uint32_t Word(uint32_t pa) { return soc::FuseRom().Word(pa); }
  static void Set(uint32_t pa, uint32_t v) { soc::FuseRom().SetWord(pa, v); }
  // The shared field and the per-id fields in force (secure boot on, the
  // enable bits blown).
  static void Enforce() {
    tzbsp_test_enforce_secboot();
    Set(0x7419c, Word(0x7419c) | 0x7);
  }
  int Get(int32_t id, uint32_t* v) {
    return Serve([&] { return tzbsp_rollback_get_version(id, v); });
  }
  int Record(int32_t id, uint32_t v) {
    return Serve([&] { return tzbsp_rollback_record_version(id, v); });
  }
  uint16_t table_address_ = 0;
};

TEST_F(RollbackTest, FuseHeldVersions) {
  struct {
    const char* what;
    bool enforce, enable;
    int32_t id;
    uint32_t version;  // recorded when record, else read
    bool record;
    uint32_t preset_at, preset;
    int result;
    uint32_t read;  // the version read back (reads only)
    uint32_t word_at, word_mask, word;
  } cases[] = {
      {"5 + 2 bits read 7", true, true, 4, 0, false, 0, 0, 0, 7, 0, 0, 0},
      {"not enforced reads 0", false, true, 13, 0, false, 0, 0, 0, 0, 0, 0, 0},
      {"40 for id 4: the low word", true, true, 4, 40, true, 0, 0, 0, 0, 0x74170, ~0u, ~0u},
      {"40 for id 4: 8 bits from bit 8", true, true, 4, 40, true, 0, 0, 0, 0, 0x74178, 0xffff00,
       0xff00},
      {"0 for id 4 blows nothing", true, true, 4, 0, true, 0, 0, 0, 0, 0x74170, ~0u, 0x1f},
      {"3 for id 21, one bit blown", true, true, 21, 3, true, 0x7417c, 1, 0, 0, 0x7417c, 0xfff, 7},
      {"3 for id 21, field not enabled", true, false, 21, 3, true, 0x7417c, 1, 0, 0, 0x7417c, 0xfff,
       1},
      {"5 for id 512: bits 12-16", true, true, 512, 5, true, 0, 0, 0, 0, 0x7417c, 0x1f000, 0x1f000},
      {"9 for id 7, 17-bit field", true, true, 7, 9, true, 0, 0, 0, 0, 0x74174, 0x1ffff, 0x1ff},
      {"40 for id 0 spans two words", true, true, 0, 40, true, 0, 0, 0, 0, 0x7416c, ~0u, 0xff},
      {"id 18 is not routed", true, true, 18, 3, true, 0, 0, -4, 0, 0, 0, 0},
      {"id 1 has no store", true, true, 1, 3, true, 0, 0, -4, 0, 0, 0, 0},
      {"table ids are not readable", true, true, 21, 0, false, 0, 0, -4, 0, 0, 0, 0},
      {"ids above 24", true, true, 512, 0, false, 0, 0, -4, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    // The shared field as the first case reads it: 5 bits, and 2 from bit 8.
    Set(0x74170, 0x1f);
    Set(0x74178, 0x300);
    if (c.enforce) {
      tzbsp_test_enforce_secboot();
      Set(0x7419c, c.enable ? 0x7 : 0x6);
    }
    if (c.preset_at != 0) Set(c.preset_at, c.preset);
    uint32_t v = 0xdead;
    const int rc = c.record ? Record(c.id, c.version) : Get(c.id, &v);
    EXPECT_EQ(rc, c.result) << c.what;
    if (!c.record && rc == 0) {
      EXPECT_EQ(v, c.read) << c.what;
    }
    if (c.word_at != 0) {
      EXPECT_EQ(Word(c.word_at) & c.word_mask, c.word) << c.what;
    }
  }
}

TEST_F(RollbackTest, FailedFuseWritesAreReported) {
  Enforce();
  soc::FuseRom().DropWrites(0x70170);
  EXPECT_EQ(Record(4, 3), -1);
  soc::FuseRom().DropWrites(0x70178);
  Set(0x74170, ~0u);
  EXPECT_EQ(Record(4, 35), -1);  // the low word is full, the high part fails
  // A per-id field whose row write fails: code 5, reported as -1.
  EXPECT_EQ(Record(21, 2), -1);
  EXPECT_TRUE(Logged("(5000048 "));
  EXPECT_TRUE(Logged("(5000041 "));
  EXPECT_EQ(Serve([] { return tzbsp_rollback_fuse_field_update(21, 2); }), 5);
}

TEST_F(RollbackTest, BootRollbackCheckAnswersFromTheVersions) {
  Enforce();
  Set(0x74170, 0x7);  // version 3 for the shared ids
  EXPECT_EQ(tzbsp_rollback_check(4, 3), 0);
  EXPECT_EQ(tzbsp_rollback_check(4, 2), -1);
  EXPECT_EQ(tzbsp_rollback_check(1, 9), -4);
}

// The version table: sector 0 of the kernel's partition 0.
TEST_F(RollbackTest, VersionTableInPartitionZero) {
  Provisioned();
  uint32_t v = 0xdead;
  // A record before any read meets a sector without the table: -3, and
  // nothing is written.
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_GLOBAL, 5), -3);
  // A read creates the table with the current application's entry.
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_GLOBAL, 9), 0);
  // After a reboot the table is read back from the device.
  tzbsp_rollback_reset();
  v = 0;
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);
  EXPECT_EQ(v, 9u);
  uint8_t sector[512] = {};
  uint64_t device = 0, partition = 0;
  ASSERT_EQ(Serve([&] { return tzbsp_rpmb_open_device(3, 0, &device); }), 0);
  ASSERT_EQ(Serve([&] {
              return tzbsp_rpmb_open_partition(&device, 0, &partition, TZBSP_RPMB_CALLER_KERNEL);
            }),
            0);
  ASSERT_EQ(Serve([&] {
              return tzbsp_rpmb_partition_read(&partition, 0, 1, sector, TZBSP_RPMB_CALLER_KERNEL);
            }),
            0);
  uint32_t words[4];
  std::memcpy(words, sector, 16);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[2], TZBSP_ROLLBACK_TABLE_MAGIC);
  EXPECT_EQ(words[3], 9u);
  // Partition 0 belongs to the kernel: an application cannot open it.
  const uint8_t app[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t other = 0;
  EXPECT_NE(
      Serve([&] { return tzbsp_rpmb_open_partition(&device, 0, &other, TZBSP_RPMB_CALLER_APP); },
            app),
      0);
}

// A replayed answer to the table read (validly MACed, but to an earlier
// request) is refused with -17, and a version recorded after it never goes
// below the one stored.
TEST_F(RollbackTest, VersionsAreNeverLowered) {
  Provisioned();
  uint32_t v = 0xdead;
  Bytes recorded;
  bool replay = false;
  nw_->RegisterListener(TZBSP_RPMB_LISTENER_ID, [&](uint8_t* b, size_t n) {
    uint16_t address = static_cast<uint16_t>(b[24 + 504] << 8 | b[24 + 505]);
    uint32_t command;
    std::memcpy(&command, b, 4);
    const int64_t r = dev_->Serve(b, n);
    if (command == TZBSP_RPMB_CMD_READ && address == table_address_) {
      if (replay) {
        std::memcpy(b, recorded.data(), std::min(n, recorded.size()));
      } else {
        recorded.assign(b, b + n);
      }
    }
    return r;
  });
  ASSERT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);
  // The table's address: the sector that now holds its magic.
  for (uint32_t s = 1; s < 512 && table_address_ == 0; ++s) {
    uint32_t magic;
    std::memcpy(&magic, dev_->Sector(s) + 8, 4);
    if (magic == TZBSP_ROLLBACK_TABLE_MAGIC) table_address_ = static_cast<uint16_t>(2 * s);
  }
  ASSERT_NE(table_address_, 0);
  tzbsp_rollback_reset();
  ASSERT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);  // an answer with version 0
  ASSERT_EQ(Record(TZBSP_ROLLBACK_ID_GLOBAL, 5), 0);

  tzbsp_rollback_reset();
  replay = true;
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), -17);
  replay = false;
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_GLOBAL, 3), 0);
  tzbsp_rollback_reset();
  ASSERT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_GLOBAL, 6), 0);
  tzbsp_rollback_reset();
  ASSERT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);
  EXPECT_EQ(v, 6u);
}

TEST_F(RollbackTest, ApplicationEntries) {
  // A secured production device with secure boot: the entries are in force.
  SecuredFuses();
  tzbsp_test_enforce_secboot();
  Set(0x7419c, Word(0x7419c) | 0x2);
  g_tzbsp_boot_info.records[0].debug_state = 0;
  Provisioned();
  uint32_t v = 0xdead;
  // An all-zero current identifier.
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_APP, &v), -1);
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_APP, 1), -2);
  // Recording for an identifier that was never read.
  uint8_t* id = tzbsp_rollback_current_id();
  std::memcpy(id, "appid-00", 8);
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_GLOBAL, &v), 0);  // the table, with entry appid-00
  std::memcpy(id, "never-rd", 8);
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_APP, 1), -1);
  // 40 identifiers fit; the 41st is not appended and reads 0.
  for (int i = 0; i < 40; ++i) {
    char name[9];
    std::snprintf(name, sizeof(name), "appid-%02d", i);
    std::memcpy(id, name, 8);
    EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_APP, &v), 0) << i;
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_APP, 100 + i), 0) << i;
  }
  std::memcpy(id, "appid-07", 8);
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_APP, &v), 0);
  EXPECT_EQ(v, 107u);
  std::memcpy(id, "appid-40", 8);
  EXPECT_EQ(Get(TZBSP_ROLLBACK_ID_APP, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_APP, 3), -1);
  // With debugging allowed the entries are not in force.
  g_tzbsp_boot_info.records[0].debug_state = TZBSP_BOOT_DEBUG_STATE_ALLOWED;
  EXPECT_EQ(Record(TZBSP_ROLLBACK_ID_APP, 3), 0);
}

}  // namespace
