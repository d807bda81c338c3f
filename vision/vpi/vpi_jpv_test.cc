// The Jpv codec: quantisation tables, the scan order against the standard's
// figure, the integer transforms against the cosine sums, exact streams of
// small images, round trips, the records and damaged streams.

#include "vision/vpi/vpi_jpv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/eim/eim_test_images.h"
#include "vision/vpi/vpi_coders.h"
#include "vision/vpi/vpi_library.h"

namespace {

class VpiJpvTest : public testing::Test {
 protected:
  // Creating a vpi_Jpv by class id needs the registered library; vpi_init does its work once, so
  // later tests pass straight through.
  void SetUp() override { vpi_init(); }
};

std::string bytesOf(const ebs_ByteArr& arrA) {
  return std::string(reinterpret_cast<const char*>(arrA.arrPtrE), static_cast<size_t>(arrA.size()));
}

ebs_ByteArr arrOf(const std::string& bytesA) {
  ebs_ByteArr arr;
  arr.size(static_cast<int32>(bytesA.size()));
  if (!bytesA.empty()) memcpy(arr.arrPtrE, bytesA.data(), bytesA.size());
  return arr;
}

// Peak signal-to-noise ratio in decibels. The loop runs over aA's count, so bA must hold at least
// as many pixels. Equal images give 99 instead of a division by zero; a mean squared error of
// 65.025 gives 10 * log10(1000) = 30, the limit used below.
double psnr(const eim_ByteImage& aA, const eim_ByteImage& bA) {
  double sum = 0;
  for (int32 i = 0; i < aA.size(); ++i) {
    const double d = double(aA.pixels()[i]) - double(bA.pixels()[i]);
    sum += d * d;
  }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * aA.size() / sum);
}

TEST_F(VpiJpvTest, QuantisationTables) {
  const vpi_JpvParam param;
  ebs_IntArr steps, reciprocals;
  param.stepTable(steps);
  param.reciprocalTable(reciprocals);
  // The reciprocals are 65536 / step cut to an integer: 65536 / 50 = 1310.72 gives 1310, 65536 /
  // 17 gives 3855 and 65536 / 108 gives 606.
  EXPECT_EQ(steps[0], 50);
  EXPECT_EQ(steps[1], 17);
  EXPECT_EQ(steps[63], 108);
  EXPECT_EQ(steps[8 * 2 + 3], 45);
  EXPECT_EQ(reciprocals[0], 1310);
  EXPECT_EQ(reciprocals[1], 3855);
  EXPECT_EQ(reciprocals[63], 606);
  // All three settings at zero must give reciprocals of 0 rather than a division by zero.
  vpi_JpvParam zero;
  zero.floorE = zero.factorE = zero.baseE = 0;
  zero.reciprocalTable(reciprocals);
  EXPECT_EQ(reciprocals[0], 0);
  EXPECT_EQ(reciprocals[63], 0);
}

TEST_F(VpiJpvTest, ScanOrderIsTheStandardZigZag) {
  // The standard's figure: the scan position of coefficient 8 row + column.
  const int figure[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                          3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                          10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                          21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};
  // vpi_zigZag is the inverse of the figure: it maps a scan position to a coefficient. Coefficient
  // 8 (row 1, column 0) stands at position 2, so vpi_zigZag[2] must be 8. The figure holds each
  // position once, so the loop checks the whole table.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(vpi_zigZag[figure[k]], k);
}

TEST_F(VpiJpvTest, TransformsFollowTheCosineSums) {
  const int32 rows[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                           {127, 127, 127, 127, 127, 127, 127, 127},
                           {-128, 127, -128, 127, -128, 127, -128, 127},
                           {1, 2, 3, 4, 5, 6, 7, 8},
                           {-100, 50, 3, 90, -7, -128, 64, 11}};
  for (const auto& x : rows) {
    int32 out[8];
    vpi_fdct8(x, out);
    // The expected sums carry no normalising factor: the row of 127s gives 8 * 127 = 1016 at k =
    // 0. The tolerance of 3 leaves room for integer rounding.
    for (int k = 0; k < 8; ++k) {
      double sum = 0;
      for (int n = 0; n < 8; ++n)
        sum += x[n] * (k == 0 ? 1.0 : std::cos((2 * n + 1) * k * M_PI / 16));
      EXPECT_NEAR(out[k], sum, 3.0) << k;
    }
  }
  const eim_ByteImage pattern = eim_patternImage(8, 8, 5);
  int32 block[64], coeffs[64], back[64];
  // Subtracting 128 moves the bytes into -128 .. 127, the range of the rows above. Forward and
  // inverse transform together must restore that scale.
  for (int i = 0; i < 64; ++i) block[i] = pattern.pixels()[i] - 128;
  vpi_fdct8x8(block, coeffs);
  vpi_idct8x8(coeffs, back);
  for (int i = 0; i < 64; ++i) EXPECT_NEAR(back[i], block[i], 3) << i;
}

TEST_F(VpiJpvTest, OffsetFields) {
  uint8 bytes[4];
  // Each byte of the little-endian value is offset by 0x80: 300 is 2C 01 00 00, stored as AC 81 80
  // 80. The last argument is the distance between stored bytes, so a step of 2 spreads four bytes
  // over a buffer of eight.
  vpi_storeInt32(300, bytes, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "\xAC\x81\x80\x80");
  EXPECT_EQ(vpi_loadInt32(bytes, 1), 300);
  uint8 strided[8] = {};
  vpi_storeInt32(-5, strided, 2);
  EXPECT_EQ(vpi_loadInt32(strided, 2), -5);
}

TEST_F(VpiJpvTest, SmallStreams) {
  vpi_JpvCodec codec;
  const vpi_JpvParam param;
  ebs_ByteArr raw, coded;
  const eim_ByteImage empty;
  codec.encodeRaw(param, empty, raw);
  // A raw stream opens with width and height as 32-bit values, so an empty image is eight zero
  // bytes and no record.
  EXPECT_EQ(bytesOf(raw), std::string(8, '\0'));
  vpi_Jpv jpv;
  jpv.encode(empty, coded);
  EXPECT_EQ(bytesOf(coded), le32(8) + std::string("\0\0", 2));
  eim_ByteImage back(3, 3, false);
  jpv.decode(coded, back);
  EXPECT_EQ(back.width(), 0);
  // A flat mid-grey block quantises to nothing: the record 128, 128.
  eim_ByteImage grey(8, 8, false);
  grey.fill(128);
  codec.encodeRaw(param, grey, raw);
  EXPECT_EQ(bytesOf(raw), le32(8) + le32(8) + "\x80\x80");
  // A chrominance stream: the offset length of A, A and B.
  eim_UVByteImage uv(1, 1, false);
  uv.fill(ebs_UVByte(128, 128));
  jpv.encode(uv, coded);
  ebs_ByteArr work;
  vpi_huffmanDecode(coded, work);
  // The leading field is 10 in the offset form, 0x0A + 0x80 = 0x8A: the first plane takes 4 + 4
  // size bytes and a 2-byte record. Even a single pixel costs one block record in each plane.
  EXPECT_EQ(bytesOf(work),
            "\x8A\x80\x80\x80" + le32(1) + le32(1) + "\x80\x80" + le32(1) + le32(1) + "\x80\x80");
}

TEST_F(VpiJpvTest, RoundTrips) {
  vpi_Jpv jpv;
  for (const auto& [w, h] : {std::pair{1, 1}, {8, 8}, {13, 7}, {64, 40}, {200, 240}}) {
    const eim_ByteImage image = eim_smoothImage(w, h);
    ebs_ByteArr coded;
    jpv.encode(image, coded);
    eim_ByteImage back;
    jpv.decode(coded, back);
    // A wrong size has to stop the test here, because psnr indexes back by the pixel count of
    // image.
    ASSERT_EQ(back.width(), w);
    ASSERT_EQ(back.height(), h);
    EXPECT_GT(psnr(image, back), 30.0) << w << "x" << h;
  }
  eim_UVByteImage uv(21, 11, false);
  for (int32 i = 0; i < uv.size(); ++i) {
    // U follows the column (100 to 120) and V the row (150 down to 140). They stay at least 20
    // apart, so swapped planes would exceed the tolerance of 8.
    uv.pixels()[i] = ebs_UVByte(static_cast<uint8>(100 + i % 21), static_cast<uint8>(150 - i / 21));
  }
  ebs_ByteArr coded;
  jpv.encode(uv, coded);
  eim_UVByteImage back;
  jpv.decode(coded, back);
  ASSERT_EQ(back.width(), 21);
  ASSERT_EQ(back.height(), 11);
  for (int32 i = 0; i < uv.size(); ++i) {
    EXPECT_NEAR(back.pixels()[i].uE, uv.pixels()[i].uE, 8);
    EXPECT_NEAR(back.pixels()[i].vE, uv.pixels()[i].vE, 8);
  }
}

TEST_F(VpiJpvTest, OuterBlocksQuantiseCoarser) {
  const eim_ByteImage image = eim_patternImage(64, 64, 3);
  vpi_JpvParam fine, coarse;
  // A radius of 0 shrinks the inner ellipse so that the shift takes effect; it must show both as a
  // shorter stream and as lower quality.
  coarse.radiusE = 0;
  coarse.outDownExpE = 3;
  vpi_Jpv a(fine), b(coarse);
  ebs_ByteArr ca, cb;
  a.encode(image, ca);
  b.encode(image, cb);
  EXPECT_LT(cb.size(), ca.size());
  eim_ByteImage back;
  b.decode(cb, back);
  EXPECT_LT(psnr(image, back), 30.0);
  EXPECT_EQ(back.width(), 64);
}

TEST_F(VpiJpvTest, WideImagesKeepTheirEllipse) {
  // The squared width passes the int32 range: every block of one row lies
  // inside the full-radius ellipse and ignores the outer shift.
  const eim_ByteImage image = eim_patternImage(46400, 8, 2);
  // 46400 squared is 2152960000, above the int32 maximum of 2147483647. A wrapped square would put
  // blocks outside the ellipse, and the shift of 4 would then make the two streams differ.
  vpi_JpvParam plain, outer;
  outer.outDownExpE = 4;
  vpi_JpvCodec codec;
  ebs_ByteArr a, b;
  codec.encodeRaw(plain, image, a);
  codec.encodeRaw(outer, image, b);
  EXPECT_EQ(a, b);
}

TEST_F(VpiJpvTest, Records) {
  vpi_JpvParam param;
  param.floorE = 3.5f;
  param.radiusE = 80;
  param.outDownExpE = 2;
  for (const esm_IOType io : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpi_Jpv jpv(param);
    const std::string record = ebs_record(io, jpv);
    vpi_Jpv back;
    ebs_readRecord(io, record, back);
    EXPECT_EQ(back.param.floorE, 3.5f);
    EXPECT_EQ(back.param.radiusE, 80);
    EXPECT_EQ(back.param.outDownExpE, 2);
    if (io == esm_IO_ASCII) {
      EXPECT_NE(record.find("param = vpi_JpvParam"), std::string::npos) << record;
      EXPECT_NE(record.find("\nout down exp = 2\n"), std::string::npos) << record;
    }
  }
  const std::string binary = ebs_record(esm_IO_BINARY, param);
  // The record ends with the radius and the exponent, four bytes each, so the loop below replaces
  // just these two by cutting eight bytes.
  EXPECT_EQ(binary.substr(binary.size() - 8), le32(80) + le32(2));
  for (const auto& [radius, exp, message] :
       {std::tuple{80, 16, "out down exp = 16 is outside [ 0, 15 ]"},
        std::tuple{80, -1, "out down exp = -1 is outside [ 0, 15 ]"},
        std::tuple{10001, 0, "radius = 10001 is outside [ 0, 10000 ]"}}) {
    std::string bad = binary.substr(0, binary.size() - 8) + le32(static_cast<uint32>(radius)) +
                      le32(static_cast<uint32>(exp));
    vpi_JpvParam back;
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, bad, back); }),
              std::string("ert_Error esm_InStream& vpi_JpvParam::read( esm_InStream& inA ):\n") +
                  message);
  }
  vpi_Jpv jpv;
  EXPECT_EQ(ebs_errorText([&] { jpv = static_cast<const ebs_Object&>(param); }),
            "ert_Error ebs_Object& vpi_Jpv::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'vpi_JpvParam&' into 'vpi_Jpv&'");
  EXPECT_TRUE(param == static_cast<const ebs_Object&>(vpi_JpvParam()));
  ebs_ObjectPtr made;
  made.create(ebs_classId("vpi_Jpv"));
  EXPECT_STREQ(made->classId().name, "vpi_Jpv");
}

TEST_F(VpiJpvTest, DamagedRawStreamsFail) {
  const std::string head =
      "ert_Error void vpi_Jpv::decode( const ebs_ByteArr& inA, eim_ByteImage& imageA ):\n"
      "decoding error (input maybe corrupt)";
  // The counts are stored as 128 + NH and 128 - NL, so 0xC1 and 0x3F both mean 65, one more than a
  // block has coefficients. The last entry is shorter than the eight size bytes and needs an
  // explicit length because its bytes are NUL.
  const std::string raws[] = {
      le32(8) + le32(8),                           // no record
      le32(8) + le32(8) + "\xC1\x80",              // NH 65
      le32(8) + le32(8) + "\x80\x3F",              // NL 65
      le32(8) + le32(8) + "\x82\x80\x01",          // record past the end
      le32(0x10000) + le32(0x10000) + "\x80\x80",  // more blocks than records
      le32(0xFFFFFFFF) + le32(1) + "\x80\x80",     // width beyond int32
      std::string("\0\0\0", 3),
  };
  vpi_Jpv jpv;
  for (const std::string& raw : raws) {
    ebs_ByteArr coded;
    vpi_huffmanEncode(arrOf(raw), coded);
    eim_ByteImage image;
    EXPECT_EQ(ebs_errorText([&] { jpv.decode(coded, image); }), head) << raw.size();
  }
  // Any record bytes decode inside the image: extreme values are clamped.
  ebs_ByteArr coded;
  // 9 x 9 pixels span 2 x 2 blocks. 0xC0 and 0x40 are the largest counts, 64 each, so 64 + 64 =
  // 128 data bytes follow each of the first two headers.
  vpi_huffmanEncode(arrOf(le32(9) + le32(9) + std::string("\xC0\x40") + std::string(128, '\xFF') +
                          std::string("\xC0\x40") + std::string(128, '\x00') +
                          std::string(4, '\x80') + std::string(4, '\x80') + std::string(2, '\x80')),
                    coded);
  eim_ByteImage image;
  jpv.decode(coded, image);
  EXPECT_EQ(image.width(), 9);
}

}  // namespace
