#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "secure/drivers/brantor.h"
#include "secure/drivers/brantor_test_fixture.h"

namespace {

using namespace brantor_test;

constexpr uint32_t kDefaultTotal = 28836, kDefaultList = 33082;

// Readout bytes of a pattern, with bandgap words at bytes 10..11 and 22..23
// that differ by `bandgap`.
std::vector<uint8_t> Readout(uint32_t size, uint32_t bandgap = 12000) {
  std::vector<uint8_t> v(size);
  for (uint32_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const uint32_t a = 1000, b = a + bandgap;
  v[10] = static_cast<uint8_t>(a);
  v[11] = static_cast<uint8_t>(a >> 8);
  v[22] = static_cast<uint8_t>(b);
  v[23] = static_cast<uint8_t>(b >> 8);
  return v;
}

class BrantorImageTest : public BrantorTest {
 protected:
  struct FixedRecord {
    uint64_t image;
    uint32_t image_len, pad0;
    uint64_t scratch;
    uint32_t scratch_len, pad1;
  };
  struct CallerRecord {
    uint64_t image;
    uint32_t image_len, pad0;
    uint64_t scratch;
    uint32_t scratch_len, total;
    uint16_t start, after_start, per_part, pad1;
  };
  static_assert(sizeof(CallerRecord) == 40, "command 55's record");

  // Scratch and image buffers with a canary byte behind each.
  void Buffers(uint32_t scratch_len, uint32_t image_len) {
    scratch_len_ = scratch_len;
    image_len_ = image_len;
    scratch_ = Alloc(scratch_len + 1);
    image_ = Alloc(image_len + 1);
    memset(scratch_, 0xa5, scratch_len + 1);
    memset(image_, 0x5a, image_len + 1);
  }
  uint32_t CaptureFixed() {
    return Ioctl(1, Put(FixedRecord{Addr(image_), image_len_, 0, Addr(scratch_), scratch_len_, 0}));
  }
  uint32_t CaptureCaller(uint32_t total, uint16_t start = 4, uint16_t after = 0,
                         uint16_t per_part = 0) {
    return Ioctl(55, Put(CallerRecord{Addr(image_), image_len_, 0, Addr(scratch_), scratch_len_,
                                      total, start, after, per_part, 0}));
  }
  std::vector<uint8_t> Image(uint32_t n) const { return {image_, image_ + n}; }
  // The transfers of one size the chip received.
  size_t TransfersOf(size_t size) const {
    size_t n = 0;
    for (const auto& t : chip_.transfers()) n += t.size() == size;
    return n;
  }

  uint8_t *scratch_ = nullptr, *image_ = nullptr;
  uint32_t scratch_len_ = 0, image_len_ = 0;
};

TEST_F(BrantorImageTest, FixedPlanWithTheDefaultGeometry) {
  Ready();
  const std::vector<uint8_t> readout = Readout(kDefaultTotal);
  chip_.SetReadout(readout);
  Buffers(kDefaultList, 28800);
  const std::string log = Logged([&] { EXPECT_EQ(CaptureFixed(), 0u); });
  EXPECT_EQ(log.find("Brantor"), std::string::npos) << log;

  // One transfer of the whole list: the remainder part of 4266 bytes first,
  // then three of 8190, each behind its length announcement.
  EXPECT_EQ(TransfersOf(kDefaultList), 1u);
  ASSERT_EQ(g_brantor_part_count, 4u);
  const uint32_t first = 7 * 10 + 3 * 270 + 2 * 10 + 12 * 270 + 24;
  const BrantorImagePart expected[] = {{first, 4266},
                                       {first + 4266 + 24, 8190},
                                       {first + 4266 + 24 + 8214, 8190},
                                       {first + 4266 + 24 + 2 * 8214, 8190}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_brantor_parts[i].position, expected[i].position) << i;
    EXPECT_EQ(g_brantor_parts[i].length, expected[i].length) << i;
  }
  const std::vector<Write> writes = {
      {0x20e, 0x10, false}, {0x2e1, 4, false},   {0x2e2, 0, false},   {0x230, 3, false},
      {0x230, 1, false},    {0x230, 0, false},   {0x230, 2, false},   {0x17, 0, false},
      {0x2e4, 1, false},    {0x350, 4266, true}, {0x350, 8190, true}, {0x350, 8190, true},
      {0x350, 8190, true},  {0x50, 4, false},
  };
  EXPECT_EQ(chip_.writes(), writes);
  // The list came back in place in the scratch buffer, inside it.
  EXPECT_EQ(std::vector<uint8_t>(scratch_ + first, scratch_ + first + 4266),
            std::vector<uint8_t>(readout.begin(), readout.begin() + 4266));
  EXPECT_EQ(scratch_[kDefaultList], 0xa5);

  // The first 36 bytes are the temperature record, each pair exchanged; the
  // image is everything after them.
  for (uint32_t i = 0; i < BRANTOR_TEMP_LEN; ++i) EXPECT_EQ(g_brantor_temp[i], readout[i ^ 1]) << i;
  EXPECT_EQ(g_brantor_temp_len, 36u);
  EXPECT_TRUE(g_brantor_temp_valid);
  EXPECT_EQ(Image(28800), std::vector<uint8_t>(readout.begin() + 36, readout.end()));
  EXPECT_EQ(image_[28800], 0x5a);
}

TEST_F(BrantorImageTest, ScratchBufferMustHoldTheWholeList) {
  Ready();
  chip_.SetReadout(Readout(kDefaultTotal));
  Buffers(kDefaultList - 1, 28800);
  EXPECT_EQ(CaptureFixed(), 1u);
  EXPECT_EQ(TransfersOf(kDefaultList - 1) + TransfersOf(kDefaultList), 0u);
  for (uint32_t i = 0; i <= kDefaultList - 1; ++i) ASSERT_EQ(scratch_[i], 0xa5) << i;
  EXPECT_EQ(image_[0], 0x5a);
}

TEST_F(BrantorImageTest, CallerPlanParts) {
  Ready();
  // 32,760 bytes are four full parts and no remainder part; the start value
  // goes out as its low 8 bits and bits 10..8, and per-part bursts precede
  // every full part.
  const uint32_t list = 7 * 10 + 3 * 270 + 2 * 10 + 270 + 4 * (270 * 2 + 24 + 8190) + 10;
  const std::vector<uint8_t> readout = Readout(32760);
  chip_.SetReadout(readout);
  Buffers(list, 1001);
  memset(g_brantor_temp, 0x11, sizeof(g_brantor_temp));
  ASSERT_EQ(CaptureCaller(32760, 0x5a3, 1, 2), 0u);
  EXPECT_EQ(TransfersOf(list), 1u);
  EXPECT_EQ(g_brantor_part_count, 4u);
  EXPECT_EQ(Writes(0x350), (std::vector<uint32_t>{8190, 8190, 8190, 8190}));
  EXPECT_EQ(Writes(0x2e1), std::vector<uint32_t>{0xa3});
  EXPECT_EQ(Writes(0x2e2), std::vector<uint32_t>{5});
  EXPECT_EQ(g_brantor_parts[0].position, 70u + 810 + 20 + 270 + 540 + 24);
  // No header bytes: the temperature record stays; an image buffer of 1001
  // bytes takes 1000.
  EXPECT_EQ(g_brantor_temp[0], 0x11);
  EXPECT_EQ(Image(1000), std::vector<uint8_t>(readout.begin(), readout.begin() + 1000));
  EXPECT_EQ(image_[1000], 0x5a);

  // 32,761 bytes need five parts: refused before anything is sent.
  chip_.ClearLog();
  std::string log = Logged([&] { EXPECT_EQ(CaptureCaller(32761), 1u); });
  EXPECT_NE(log.find("Insufficient Space for image parts"), std::string::npos) << log;
  EXPECT_NE(log.find("BrantorImage: error setting up SPITx buffer"), std::string::npos) << log;
  EXPECT_TRUE(chip_.transfers().empty());
}

TEST_F(BrantorImageTest, ImageCopiesStayInsideTheImageBuffer) {
  // The parts land back to back; a copy that meets the end of the buffer is
  // cut to an even count, and later parts write nothing.
  struct Case {
    uint32_t total, image_len, written;
  };
  const Case cases[] = {
      {9000, 810, 810},     // 810 of the remainder part
      {9000, 811, 810},     // odd space left: rounded down
      {9000, 9000, 9000},   // remainder 810, then a full part
      {9000, 5000, 5000},   // cut inside the full part
      {9000, 20000, 9000},  // more room than data
      {9000, 0, 0},
  };
  Ready();
  const std::vector<uint8_t> readout = Readout(9000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image_len);
    next_ = 0;
    chip_.SetReadout(readout);
    Buffers(20000, c.image_len);
    ASSERT_EQ(CaptureCaller(c.total), 0u);
    EXPECT_EQ(Image(c.written), std::vector<uint8_t>(readout.begin(), readout.begin() + c.written));
    for (uint32_t i = c.written; i <= c.image_len; ++i) ASSERT_EQ(image_[i], 0x5a) << i;
  }
}

TEST_F(BrantorImageTest, LockUpChecks) {
  Ready();
  ASSERT_EQ(Ioctl(10), 0u);
  struct Case {
    const char* name;
    uint8_t trim[4];   // registers 0x121..0x124 until a reset reloads them
    uint32_t bandgap;  // difference of the words in a 30,112-byte readout
    uint32_t length;   // readout length handed to the check
    uint32_t result;
    const char* message;  // null: nothing logged
  };
  const char* const kBandgap = "Brantor: Bandgap voltage range not valid, reseting the chip";
  const Case cases[] = {
      {"healthy trim", {0, 0, 0, 1}, 12000, 30112, 0, nullptr},
      {"trim copy not executed",
       {0, 0, 0, 0},
       12000,
       30112,
       13,
       "Trim copy not executed condition failure during lockup detection, resting the chip"},
      {"OTP not programmed",
       {0xff, 0xff, 0xff, 0xff},
       12000,
       30112,
       13,
       "OTP not programmed condition failure during lockup detection reseting the chip"},
      {"bandgap 11239", {1, 2, 3, 4}, 11239, 30112, 13, kBandgap},
      {"bandgap 11240", {1, 2, 3, 4}, 11240, 30112, 0, nullptr},
      {"bandgap 15530", {1, 2, 3, 4}, 15530, 30112, 0, nullptr},
      {"bandgap 15531", {1, 2, 3, 4}, 15531, 30112, 13, kBandgap},
      {"bandgap below zero wraps", {1, 2, 3, 4}, 0xfffffff0u, 30112, 13, kBandgap},
      {"short readout skips the bandgap", {1, 2, 3, 4}, 0, 30111, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t i = 0; i < 4; ++i) chip_.SetReg8(0x121 + i, c.trim[i]);
    const std::vector<uint8_t> data = Readout(c.length, c.bandgap);
    const uint32_t resets = chip_.interface_resets();
    uint32_t result = 0;
    const std::string log = Logged([&] { result = checkBrantorHWCrash(data.data(), c.length); });
    EXPECT_EQ(result, c.result);
    if (c.message == nullptr) {
      EXPECT_EQ(chip_.interface_resets(), resets);
      EXPECT_EQ(log.find("reset"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
      EXPECT_NE(log.find("BrantorImage: Brantor locked up successfully reset"), std::string::npos);
      EXPECT_EQ(chip_.interface_resets(), resets + 1);
    }
  }
}

TEST_F(BrantorImageTest, LockedUpChipIsResetAtMostFiveTimes) {
  struct Case {
    uint32_t lock_resets;  // interface resets the chip needs to answer again
    uint32_t result;
    const char* message;
  };
  const Case cases[] = {
      {1, 13, "BrantorImage: Brantor locked up successfully reset"},
      {5, 13, "BrantorImage: Brantor locked up successfully reset"},
      {6, 1, "BrantorImage: Brantor locked up count not reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock_resets);
    next_ = 0;
    Ready();
    chip_.SetReadout(Readout(kDefaultTotal));
    Buffers(kDefaultList, 28800);
    chip_.LockUp(c.lock_resets);
    const uint32_t resets = chip_.interface_resets(), loads = chip_.otp_loads();
    uint32_t result = 0;
    const std::string log = Logged([&] { result = CaptureFixed(); });
    EXPECT_EQ(result, c.result);
    EXPECT_NE(log.find("ChipID read failure during lockup detection reseting the chip"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_NE(log.find("BrantorImage: checkBrantorHWCrash before image read"), std::string::npos);
    EXPECT_EQ(chip_.interface_resets() - resets, c.lock_resets < 5 ? c.lock_resets : 5);
    // Every attempt wakes the chip and reloads its OTP.
    EXPECT_EQ(chip_.otp_loads() - loads, chip_.interface_resets() - resets);
    // Nothing was read out.
    EXPECT_EQ(TransfersOf(kDefaultList), 0u);
    EXPECT_EQ(image_[0], 0x5a);
    chip_.LockUp(0);
  }

  // A readout whose bandgap words are off resets after the transfer; the
  // image buffer is left alone.
  next_ = 0;
  chip_.SetReadout(Readout(kDefaultTotal, 3000));
  Buffers(kDefaultList, 28800);
  const std::string log = Logged([&] { EXPECT_EQ(CaptureFixed(), 13u); });
  EXPECT_NE(log.find("BrantorImage: checkBrantorHWCrash after image read"), std::string::npos)
      << log;
  EXPECT_EQ(image_[0], 0x5a);
}

}  // namespace
