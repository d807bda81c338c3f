#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <vector>

#include "secure/drivers/brantor.h"
#include "secure/drivers/brantor_test_fixture.h"

namespace {

using namespace brantor_test;

constexpr uint32_t kRecordLen = BRANTOR_OTP_RECORD_LEN;

// A full record as an application hands it in and reads it back.
BrantorOtpInfo Info(uint32_t v1, uint32_t a, uint32_t f, uint16_t b, uint32_t v2, uint32_t v3,
                    uint8_t k) {
  BrantorOtpInfo info = {};
  info.v1 = v1;
  info.a = a;
  info.freq_hz = f;
  info.b = b;
  info.v2 = v2;
  info.v3 = v3;
  info.k = k;
  return info;
}

class BrantorOtpTest : public BrantorTest {
 protected:
  // The chip ready and its OTP loaded by the wake command.
  void Woken() {
    Ready();
    ASSERT_EQ(Ioctl(10), 0u);
    chip_.ClearLog();
  }

  // Command 58 or 47 into a fresh buffer of 0xEE bytes: the result and what
  // the buffer holds afterwards.
  uint32_t Read(bool full, BrantorOtpInfo* out) {
    const uint32_t length = full ? sizeof(BrantorOtpInfo) : BRANTOR_OTP_SHORT_LEN;
    uint8_t* buf = Alloc(sizeof(BrantorOtpInfo));
    memset(buf, 0xee, sizeof(BrantorOtpInfo));
    const uint32_t result = Ioctl(full ? 58 : 47, buf);
    memcpy(out, buf, sizeof(BrantorOtpInfo));
    // Nothing is written past the command's record.
    for (uint32_t i = length; i < sizeof(BrantorOtpInfo); ++i) EXPECT_EQ(buf[i], 0xee) << i;
    return result;
  }
  uint32_t Write(bool full, const BrantorOtpInfo& info) { return Ioctl(full ? 57 : 46, Put(info)); }
  std::vector<uint8_t> Record(const uint8_t* otp, uint32_t r) const {
    return {otp + r * kRecordLen, otp + (r + 1) * kRecordLen};
  }
};

TEST_F(BrantorOtpTest, WritesFillTheUserRecordsInOrder) {
  Woken();
  const std::array<uint8_t, 128> factory = chip_.Otp();
  BrantorOtpInfo info;
  EXPECT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 0xff);
  EXPECT_EQ(info.v1, 0xeeeeeeeeu);  // nothing but the slot byte is written

  // The first write goes to record 4 and programs bytes 0..77, the records
  // before it with their own values.
  ASSERT_EQ(Write(true, Info(3000, 0x1234, 9000000, 0x5678, 2000, 2500, 7)), 0u);
  EXPECT_EQ(Writes(0x17f), std::vector<uint32_t>{78});
  EXPECT_EQ(Writes(0x250), (std::vector<uint32_t>{0x40, 0x41, 0x43, 0x4b, 0x43, 0x41, 0x40, 0, 0x40,
                                                  0x4c, 0x40, 0}));
  EXPECT_EQ(Writes(0x50), (std::vector<uint32_t>{0xfe, 4, 0xfe, 4}));
  const uint8_t* otp = chip_.Otp().data();
  EXPECT_EQ(Record(otp, 4), (std::vector<uint8_t>{3, 6, 36, 0, 0x34, 0x12, 0x78, 0x56, 2, 4, 7, 0,
                                                  0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(std::vector<uint8_t>(otp, otp + 64),
            std::vector<uint8_t>(factory.data(), factory.data() + 64));
  ASSERT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 0);
  EXPECT_EQ(info.v1, 3000u);
  EXPECT_EQ(info.a, 0x1234u);
  EXPECT_EQ(info.freq_hz, 9000000u);
  EXPECT_EQ(info.b, 0x5678);
  EXPECT_EQ(info.v2, 2000u);
  EXPECT_EQ(info.v3, 2500u);
  EXPECT_EQ(info.k, 7);

  // Short writes fill records 5..7; the short form carries V2 = V3 = 1500
  // and K = 2, and the short read stops after B.
  for (uint32_t slot = 1; slot <= 3; ++slot) {
    SCOPED_TRACE(slot);
    ASSERT_EQ(Write(false, Info(1750, slot, 250000 * slot, 0xbeef, 9999, 9999, 9)), 0u);
    EXPECT_EQ(Writes(0x17f).back(), 16 * (4 + slot) + 14);
    ASSERT_EQ(Read(false, &info), 0u);
    EXPECT_EQ(info.slot, slot);
    EXPECT_EQ(info.v1, 1750u);
    EXPECT_EQ(info.a, slot);
    EXPECT_EQ(info.freq_hz, 250000 * slot);
    EXPECT_EQ(info.b, 0xbeef);
    ASSERT_EQ(Read(true, &info), 0u);
    EXPECT_EQ(info.v2, 1500u);
    EXPECT_EQ(info.v3, 1500u);
    EXPECT_EQ(info.k, 2);
  }
  EXPECT_EQ(Record(otp, 7)[0], 3);

  // All four user records used: a fifth write fails without touching the
  // chip.
  chip_.ClearLog();
  EXPECT_EQ(Write(true, Info(3000, 1, 9000000, 1, 1500, 1500, 2)), 1u);
  EXPECT_TRUE(chip_.transfers().empty());
}

TEST_F(BrantorOtpTest, LatestRecordDecodesByType) {
  // Up to two records placed over empty user records.
  struct Placed {
    uint32_t record;  // 0: none
    uint8_t bytes[12];
  };
  struct Case {
    const char* name;
    Placed records[2];
    uint8_t slot;         // as the full read reports it
    uint32_t latest;      // the slot a write builds on
    BrantorOtpInfo info;  // the fields after the slot, when slot != 0xFF
  };
  const Case cases[] = {
      {"type 1: A is x in steps of 7.8125, rounded",
       {{4, {1, 2, 36, 64, 0x39, 0x30}}, {}},
       0,
       4,
       Info(2000, 500, 9000000, 12345, 1500, 1500, 2)},
      {"type 1, x = 3 rounds 23.4375 down",
       {{5, {1, 0, 4, 3, 1, 0}}, {}},
       1,
       5,
       Info(1500, 23, 1000000, 1, 1500, 1500, 2)},
      {"type 2",
       {{4, {2, 1, 8, 0xaa, 0x10, 0x27, 0x22, 0x11}}, {}},
       0,
       4,
       Info(1750, 10000, 2000000, 0x1122, 1500, 1500, 2)},
      {"type 3, latest of two",
       {{4, {2, 1, 8, 0, 1, 0, 1, 0}}, {6, {3, 255, 255, 0, 0xff, 0xff, 0xff, 0xff, 1, 2, 9, 0}}},
       2,
       6,
       Info(65250, 0xffff, 63750000, 0xffff, 1750, 2000, 9)},
      {"type 0 takes the slot but has no data",
       {{4, {2, 1, 8, 0, 1, 0, 1, 0}}, {5, {0}}},
       0xff,
       5,
       {}},
      {"no user record", {}, 0xff, 3, {}},
  };
  Woken();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 64; i < 128; ++i) chip_.Otp()[i] = 0xff;
    for (const Placed& r : c.records) {
      if (r.record != 0) memcpy(&chip_.Otp()[r.record * kRecordLen], r.bytes, sizeof(r.bytes));
    }
    ASSERT_EQ(BrantorOtpLoad(), 0u);
    EXPECT_EQ(g_brantor_otp.latest_slot, c.latest);
    BrantorOtpInfo info;
    ASSERT_EQ(Read(true, &info), 0u);
    EXPECT_EQ(info.slot, c.slot);
    if (c.slot == 0xff) continue;
    EXPECT_EQ(info.v1, c.info.v1);
    EXPECT_EQ(info.a, c.info.a);
    EXPECT_EQ(info.freq_hz, c.info.freq_hz);
    EXPECT_EQ(info.b, c.info.b);
    EXPECT_EQ(info.v2, c.info.v2);
    EXPECT_EQ(info.v3, c.info.v3);
    EXPECT_EQ(info.k, c.info.k);
  }
}

TEST_F(BrantorOtpTest, RecordCodesWrapInUnsigned32Bits) {
  struct Case {
    uint32_t value;
    uint8_t code;
  };
  // A voltage below 1500 wraps: the low 8 bits of (2^32 - 1) / 250.
  const Case voltages[] = {{1499, 221}, {1500, 0}, {1749, 0}, {1750, 1}, {65250, 255}, {65500, 0}};
  for (const Case& c : voltages) EXPECT_EQ(BrantorOtpVoltageCode(c.value), c.code) << c.value;
  const Case freqs[] = {{249999, 0}, {9000000, 36}, {63999999, 255}, {64000000, 0}};
  for (const Case& c : freqs) EXPECT_EQ(BrantorOtpFreqCode(c.value), c.code) << c.value;
}

TEST_F(BrantorOtpTest, ExternalBufferStandsInForTheChip) {
  Woken();
  const std::array<uint8_t, 128> chip_otp = chip_.Otp();
  uint8_t* ext = Alloc(160);
  memset(ext, 0xff, 160);
  const uint8_t type2[] = {2, 2, 36, 0, 0x10, 0x00, 0x20, 0x00};
  memcpy(ext + 4 * kRecordLen, type2, sizeof(type2));
  struct Target {
    uint64_t address;
    uint32_t length, pad;
  };

  // Shorter than 128 bytes counts as no buffer: nothing changes.
  EXPECT_EQ(Ioctl(50, Put(Target{Addr(ext), 127, 0})), 0u);
  EXPECT_TRUE(chip_.transfers().empty());
  EXPECT_EQ(g_brantor_otp.external, 0u);

  // The buffer loads at once; reads and writes then stay off the chip.
  ASSERT_EQ(Ioctl(50, Put(Target{Addr(ext), 128, 0})), 0u);
  BrantorOtpInfo info;
  ASSERT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 0);
  EXPECT_EQ(info.a, 16u);
  EXPECT_EQ(info.b, 32);
  ASSERT_EQ(Write(true, Info(2000, 7, 500000, 8, 1750, 2000, 3)), 0u);
  EXPECT_TRUE(chip_.transfers().empty());
  EXPECT_EQ(chip_.Otp(), chip_otp);
  // Bytes 0..93 are copied; the new record's last two bytes and the rest
  // of the buffer keep their values.
  EXPECT_EQ(std::vector<uint8_t>(ext + 5 * kRecordLen, ext + 6 * kRecordLen),
            (std::vector<uint8_t>{3, 2, 2, 0, 7, 0, 8, 0, 1, 2, 3, 0, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(ext[128], 0xff);
  ASSERT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 1);

  // Another app's command cannot reach the buffer: it fails and the buffer
  // keeps its bytes.
  const std::vector<uint8_t> kept(ext, ext + 160);
  tzbsp_app_ctx stranger = {};
  stranger.app_id = 8;
  tzbsp_cur_app()->app = &stranger;
  const BrantorOtpInfo record = Info(2000, 7, 500000, 8, 1750, 2000, 3);
  EXPECT_EQ(BrantorOtpWrite(&record, 1), 1u);
  EXPECT_EQ(BrantorOtpLoad(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(ext, ext + 160), kept);
  tzbsp_cur_app()->app = &ctx_;
  ASSERT_EQ(BrantorOtpLoad(), 0u);

  // A second buffer replaces the first without a load.
  uint8_t* other = Alloc(128);
  EXPECT_EQ(Ioctl(50, Put(Target{Addr(other), 128, 0})), 0u);
  ASSERT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 1);
  // Dropping it loads from the chip again.
  EXPECT_EQ(Ioctl(50, Put(Target{0, 0, 0})), 0u);
  EXPECT_EQ(chip_.otp_loads(), 2u);
  ASSERT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 0xff);
}

TEST_F(BrantorOtpTest, Failures) {
  Ready();
  // Nothing loaded: reads report no record and fail, writes fail.
  BrantorOtpInfo info;
  EXPECT_EQ(Read(true, &info), 1u);
  EXPECT_EQ(info.slot, 0xff);
  EXPECT_EQ(Write(true, Info(2000, 1, 1, 1, 1500, 1500, 2)), 1u);
  for (uint32_t count : {0u, 128u}) EXPECT_EQ(BrantorOtpProgram(count), 1u) << count;
  EXPECT_TRUE(chip_.transfers().empty());

  // A load status other than 1 leaves nothing loaded and the chip in its
  // active mode.
  chip_.FailOtpLoad(true);
  EXPECT_EQ(Ioctl(10), 1u);
  EXPECT_EQ(Writes(0x50).back(), 0xfeu);
  EXPECT_EQ(Read(false, &info), 1u);
  chip_.FailOtpLoad(false);

  // A program status other than 3 fails the write.
  ASSERT_EQ(Ioctl(10), 0u);
  chip_.FailOtpProgram(true);
  EXPECT_EQ(Write(true, Info(2000, 1, 1, 1, 1500, 1500, 2)), 1u);
  EXPECT_EQ(chip_.otp_programs(), 1u);
  EXPECT_EQ(Read(true, &info), 0u);
  EXPECT_EQ(info.slot, 0xff);
}

}  // namespace
