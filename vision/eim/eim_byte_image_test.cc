// The byte image: conversions from bitmaps against Pillow's luminance,
// section copies, rescaling, rotation, painting, arithmetic and the records
// with the 4x4-patch code.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/eim/eim_camera.h"
#include "vision/eim/eim_test_images.h"
#include "vision/esm/esm_test_files.h"

namespace {

// SetUp runs before each test, so eim_init is called many times in one process and has to accept
// that.
class EimByteImageTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

// Widens the bytes to int so that a failed comparison prints numbers instead of characters. The
// pixels come out row by row without gaps.
std::vector<int> pixelsOf(const eim_ByteImage& imageA) {
  return std::vector<int>(imageA.pixels(), imageA.pixels() + imageA.size());
}

// pixelsA must hold at least widthA * heightA values, row by row, since its length is not checked.
// The cast keeps the low 8 bits of each value.
eim_ByteImage imageOf(int32 widthA, int32 heightA, const std::vector<int>& pixelsA) {
  eim_ByteImage image(widthA, heightA, false);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(pixelsA[i]);
  return image;
}

TEST_F(EimByteImageTest, LuminanceMatchesPillow) {
  TestDir dir;
  egr_Bitmap colours;
  colours.allocate(egr_LONG_RGB, 29, 11, 2);
  // The fixed start value gives the same colours in each run, so a failure can be repeated. The
  // shift by 8 further down skips the low bits of the state, which repeat after short periods in a
  // generator that works modulo a power of two.
  uint32 state = 7;
  for (int32 y = 0; y < colours.heightE; ++y) {
    for (int32 x = 0; x < colours.widthE; ++x) {
      state = state * 1103515245u + 12345u;
      colours.setPixel(x, y, state >> 8 & 0xFFFFFF);
    }
  }
  // Set after the random fill, which would otherwise overwrite them. Red weighs 0.299 * 255 = 76.2
  // and blue 0.114 * 255 = 29.1, which give the 76 and 29 expected below; the weights add up to 1,
  // so white stays 255.
  colours.setPixel(0, 0, 0xFFFFFF);
  colours.setPixel(1, 0, 0xFF0000);
  colours.setPixel(2, 0, 0x0000FF);
  eim_ByteImage grey;
  grey = colours;
  EXPECT_EQ(grey.pixel(0, 0), 255);
  EXPECT_EQ(grey.pixel(1, 0), 76);
  EXPECT_EQ(grey.pixel(2, 0), 29);
  // The script gets the same colours as a PPM file and has to print one grey value per pixel in
  // row order, because the loop pairs the values by position only.
  const std::string path = dir.write("colours.ppm", egr_fileOf(esm_IO_PPM, colours));
  std::istringstream pillow(egr_run(std::string(EIM_REFERENCE_SCRIPT) + " luma " + path));
  int32 i = 0, theirs;
  while (pillow >> theirs) {
    // An assertion that ends the test, because a surplus value would make the next line read past
    // the last pixel.
    ASSERT_LT(i, grey.size());
    EXPECT_NEAR(grey.pixels()[i], theirs, 1) << i;
    ++i;
  }
  // Catches a script that fails or stops early: with no output the loop compares nothing and would
  // pass.
  EXPECT_EQ(i, grey.size());
}

TEST_F(EimByteImageTest, FloatsConvertByTruncation) {
  // 300.7 truncates to 300, whose low 8 bits are 300 - 256 = 44, and 256.5 truncates to 256, which
  // leaves 0. Large values therefore wrap and do not stop at 255, while negative values and NaN
  // give 0.
  EXPECT_EQ(eim_toByte(300.7f), 44);
  EXPECT_EQ(eim_toByte(-3.2f), 0);
  EXPECT_EQ(eim_toByte(256.5f), 0);
  EXPECT_EQ(eim_toByte(std::nanf("")), 0);
}

TEST_F(EimByteImageTest, BitmapsConvertBothWays) {
  const eim_ByteImage image = imageOf(3, 1, {0, 200, 255});
  const struct {
    egr_PixelType type;
    std::vector<uint32> words;
    std::vector<int> back;
  } cases[] = {
      {egr_BIT_MASK, {0, 1, 1}, {0, 255, 255}},
      {egr_BYTE_GRAY, {0, 200, 255}, {0, 200, 255}},
      {egr_SHORT_555_RGB, {0, 26425, 32767}, {0, 200, 248}},
      {egr_SHORT_565_RGB, {0, 52825, 65535}, {0, 200, 250}},
      {egr_LONG_RGB, {0, 0xC8C8C8, 0xFFFFFF}, {0, 200, 255}},
      {egr_LONG_ARGB, {0xFF000000, 0xFFC8C8C8, 0xFFFFFFFF}, {0, 200, 255}},
  };
  // The grey 200 shows what each type loses. In 555 it becomes 200 >> 3 = 25 per channel, the word
  // 25 * (1024 + 32 + 1) = 26425, and returns as 25 << 3 = 200. White returns as 31 << 3 = 248,
  // since the lost low bits come back as zeros. In 565 white returns as (248, 252, 248), whose
  // luminance is 250. A bit mask keeps only set or clear, so 200 returns as 255.
  for (const auto& c : cases) {
    egr_Bitmap bitmap;
    // The 1 x 1 size is deliberately wrong: convertTo has to keep the pixel type and take over the
    // size of the image.
    bitmap.allocate(c.type, 1, 1, 2);
    image.convertTo(bitmap);
    ASSERT_EQ(bitmap.widthE, 3);
    std::vector<uint32> words;
    for (int32 x = 0; x < 3; ++x) {
      // 16-bit words come back sign-extended, so 52825, which has its top bit set, would not match
      // without the mask.
      words.push_back(bitmap.bitsPerPixelE == 16 ? bitmap.getPixel(x, 0) & 0xFFFF
                                                 : bitmap.getPixel(x, 0));
    }
    EXPECT_EQ(words, c.words) << egr_string(c.type).cStr();
    eim_ByteImage back;
    back = bitmap;
    EXPECT_EQ(pixelsOf(back), c.back) << egr_string(c.type).cStr();
  }
  egr_BitmapObj object;
  object.allocate(egr_BYTE_GRAY, 2, 1, 0);
  object.setPixel(1, 0, 33);
  eim_ByteImage fromObject;
  // The cast selects the assignment from a general object, which also accepts a bitmap object.
  // Without it overload resolution could pick another assignment and this path would go untested.
  static_cast<ebs_Object&>(fromObject) = static_cast<const ebs_Object&>(object);
  EXPECT_EQ(pixelsOf(fromObject), (std::vector<int>{0, 33}));
  EXPECT_EQ(ebs_errorText([&] { fromObject = BareImage(); }),
            "ert_Error eim_Image& eim_ByteImage::operator=( const eim_Image& imageA ): attempt to "
            "copy an unknown type");
  EXPECT_EQ(ebs_errorText([&] { static_cast<ebs_Object&>(fromObject) = eim_Camera(); }),
            "ert_Error ebs_Object& eim_ByteImage::operator=( const ebs_Object& objectA ):\ncannot "
            "convert eim_Camera into eim_ByteImage");
}

TEST_F(EimByteImageTest, SectionCopiesRepeatTheSourceEdges) {
  eim_ByteImage image = imageOf(4, 1, {10, 11, 12, 13});
  const eim_ByteImage source = imageOf(4, 1, {1, 2, 3, 4});
  // Section columns 0 to 3 land on columns -2 to 1, so only the values 3 and 4 fall inside, at
  // columns 0 and 1. Columns 2 and 3 lie outside the section and keep 12 and 13.
  image.copy(-2, 0, source, ets_IntRect(0, 0, 4, 1));
  EXPECT_EQ(pixelsOf(image), (std::vector<int>{3, 4, 12, 13}));
  eim_ByteImage section;
  // This form gives the destination the size of the section, here 7 x 2. Columns -1 to 5 read as
  // 1, 1, 2, 3, 4, 4, 4, and row -1 repeats row 0, so both rows are equal.
  section.copy(source, ets_IntRect(-1, -1, 6, 1));
  EXPECT_EQ(pixelsOf(section), (std::vector<int>{1, 1, 2, 3, 4, 4, 4, 1, 1, 2, 3, 4, 4, 4}));
  // A source without pixels has no edge to repeat.
  eim_ByteImage kept = imageOf(2, 1, {5, 6});
  kept.copy(0, 0, eim_ByteImage(), ets_IntRect(0, 0, 2, 1));
  EXPECT_EQ(pixelsOf(kept), (std::vector<int>{5, 6}));
  EXPECT_EQ(ebs_errorText([&] { kept.copy(kept, ets_IntRect(0, 0, 1, 1)); }),
            "ert_Error void eim_ByteImage::copy( const eim_Image& imageA, const ets_IntRect& "
            "sectionA ): destination and source is the same image");
  // Column 0 lands on column 1 and the old column 1 falls off the right edge, so {5, 6} becomes
  // {5, 5}. Unlike the section form above, this one accepts the image itself as source.
  kept.copy(1, 0, kept);  // from itself, through a clone
  EXPECT_EQ(pixelsOf(kept), (std::vector<int>{5, 5}));
  EXPECT_NE(ebs_errorText([&] { kept.copy(0, 0, BareImage(), ets_IntRect(0, 0, 1, 1)); }), "");
}

TEST_F(EimByteImageTest, RescaleHalvesThenInterpolates) {
  const eim_ByteImage wide = eim_patternImage(103, 4);
  eim_ByteImage small;
  // Halving goes on while the half is still at least as wide as the target: 12 stops, because 6
  // would be less than 10. The result is the part of the source that is really shown. A column
  // dropped at a later halving stands for twice as many source columns as one dropped at the
  // halving before, hence 1 + 2 + 4.
  const ets_IntRect shown = small.rescale(wide, 10, 4);
  EXPECT_EQ(small.width(), 10);
  EXPECT_EQ(shown.vecMax.x, 103 - 7);  // 103, 51, 25, 12: 1 + 2 + 4 columns dropped
  EXPECT_EQ(shown.vecMax.y, 4);

  eim_ByteImage flat(40, 30, false);
  // Averages and interpolations of equal values must give that value again, so any other result
  // shows a rounding error or a read outside the image.
  flat.fill(77);
  small.rescale(flat, 7, 5);
  EXPECT_EQ(pixelsOf(small), std::vector<int>(35, 77));
  small.rescale(flat, 60, 45);  // enlarging interpolates only
  EXPECT_EQ(pixelsOf(small), std::vector<int>(60 * 45, 77));
  // The first and last columns of source and target coincide, so the middle one samples position 1
  // * (2 - 1) / (3 - 1) = 0.5, halfway between 0 and 100.
  small.rescale(imageOf(2, 1, {0, 100}), 3, 1);
  EXPECT_EQ(pixelsOf(small), (std::vector<int>{0, 50, 100}));

  // Zero columns wide but six rows high. The section comes back unchanged and the target still
  // gets its requested size, filled with zeros.
  const ets_IntRect empty(3, 3, 3, 9);
  EXPECT_TRUE(small.rescale(flat, empty, 2, 2) == static_cast<const ebs_Object&>(empty));
  EXPECT_EQ(pixelsOf(small), (std::vector<int>{0, 0, 0, 0}));
  small.rescale(flat, 0, 5);
  EXPECT_EQ(small.size(), 0);
  // The source is also the destination, so its pixels must survive until the result is complete.
  // The new size is 20 * 15 = 300 pixels.
  flat.rescale(flat, 20, 15);  // from itself
  EXPECT_EQ(pixelsOf(flat), std::vector<int>(300, 77));
  // A negative target or an inverted section is refused, as by the other
  // pixel images, instead of halving without end.
  const std::string signature =
      "ert_Error ets_IntRect eim_ByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, "
      "int32 ): ";
  EXPECT_EQ(ebs_errorText([&] { small.rescale(flat, -1, 2); }),
            signature + "invalid target size -1 x 2");
  EXPECT_EQ(ebs_errorText([&] { small.rescale(flat, ets_IntRect(5, 0, 2, 3), 2, 2); }),
            signature + "invalid section (5, 0, 2, 3)");
}

TEST_F(EimByteImageTest, RotationWrapsAroundTheEdges) {
  const eim_ByteImage source = eim_patternImage(10, 100);
  eim_ByteImage image;
  image.rotate(source, 0, 3, 3);
  EXPECT_TRUE(image == static_cast<const eim_Image&>(source));
  // A quarter turn about (5, 50) reaches 44 widths left of the image: every
  // position wraps back into it.
  image.rotate(source, static_cast<float>(M_PI / 2), 5, 50);
  for (int32 y = 0; y < 100; ++y) {
    for (int32 x = 0; x < 10; ++x) {
      // The quarter turn takes (x, y) to (55 - y, 45 + x), which leaves the centre (5, 50) in
      // place. At y = 99 the column is -44; % keeps the sign in C++ and gives -4, so 10 is added
      // and the remainder taken again, which gives 6. The row stays within 45 to 54 and needs no
      // wrapping.
      const int32 sx = ((55 - y) % 10 + 10) % 10, sy = 45 + x;
      // The angle is a float near pi / 2, so the samples fall slightly beside the source pixels
      // and the interpolation may be one level off.
      EXPECT_NEAR(image.pixel(x, y), source.pixel(sx, sy), 1) << x << " " << y;
    }
  }
  EXPECT_EQ(ebs_errorText([&] { image.rotate(BareImage(), 1, 0, 0); }),
            "ert_Error rotate: only eim_ByteImage allowed as first argument");
  image.rotate(image, 3.1f, ets_Int2DVec(2, 2));  // from itself
  EXPECT_EQ(image.width(), 10);
}

TEST_F(EimByteImageTest, MirrorsKeepTheMiddle) {
  // With three columns the middle one has no partner and stays: 2 and 5 keep their places in
  // mirrorX. The single column further down is the smallest such case.
  eim_ByteImage image = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  image.mirrorX();
  EXPECT_EQ(pixelsOf(image), (std::vector<int>{3, 2, 1, 6, 5, 4}));
  image.mirrorY();
  EXPECT_EQ(pixelsOf(image), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  eim_ByteImage column = imageOf(1, 3, {1, 2, 3});
  column.mirrorX();
  EXPECT_EQ(pixelsOf(column), (std::vector<int>{1, 2, 3}));
}

TEST_F(EimByteImageTest, ArithmeticWrapsAround) {
  // The bytes work modulo 256: 250 + 10 = 260 gives 4, and 4 - 10 = -6 gives 250 again, so
  // subtraction undoes an addition that overflowed. 250 * 10 = 2500 leaves 2500 - 9 * 256 = 196.
  eim_ByteImage image = imageOf(2, 1, {250, 3});
  const eim_ByteImage other = imageOf(2, 1, {10, 5});
  image += other;
  EXPECT_EQ(pixelsOf(image), (std::vector<int>{4, 8}));
  image -= other;
  EXPECT_EQ(pixelsOf(image), (std::vector<int>{250, 3}));
  image *= other;
  EXPECT_EQ(pixelsOf(image), (std::vector<int>{196, 15}));
  EXPECT_EQ(ebs_errorText([&] { image += eim_ByteImage(3, 1, false); }),
            "ert_RangeError eim_Image& eim_ByteImage::operator+=( const eim_Image& imageA ): sizes "
            "do not fit");
  // The type of the operand is checked even though the destination has no pixel to multiply.
  eim_ByteImage empty;
  EXPECT_EQ(ebs_errorText([&] { empty *= BareImage(); }),
            "ert_Error eim_Image& eim_ByteImage::operator*=( const eim_Image& imageA ): attempt to "
            "multiply with an unknown type");
}

TEST_F(EimByteImageTest, PaintingHandsThePixelsToTheSurface) {
  const egr_RecordingGraphics graphics;
  const eim_ByteImage image = imageOf(2, 1, {7, 9});
  image.paint(graphics, 3, 4);
  // The rectangle is 4 x 2, so the image is rescaled to that size first and the surface receives a
  // 4 x 2 bitmap drawn one to one. The empty image after it must not reach the surface, which is
  // why two calls are expected.
  image.paint(graphics, ets_IntRect(1, 1, 5, 3));
  eim_ByteImage().paint(graphics, 0, 0);
  EXPECT_EQ(graphics.callsE,
            (std::vector<std::string>{"drawBitmap 3 4 2 1 egr_BYTE_GRAY 2x1 src 0 0 2 1",
                                      "drawBitmap 1 1 4 2 egr_BYTE_GRAY 4x2 src 0 0 4 2"}));
  EXPECT_EQ(graphics.bitmapsE[0].getPixel(1, 0), 9u);
}

TEST_F(EimByteImageTest, TextRecordsListThePixels) {
  const eim_ByteImage image = imageOf(2, 1, {7, 255});
  const std::string text = ebs_record(esm_IO_ASCII, image);
  EXPECT_EQ(text,
            "eim_ByteImage eim_ByteImage version = 1.01\ncompression type = eim_4x4_PATCH\n"
            "width = 2\nheight = 1\n7 255 \n");
  eim_ByteImage back;
  ebs_readRecord(esm_IO_ASCII, text, back);
  EXPECT_TRUE(back == static_cast<const eim_Image&>(image));
  // A version 1.00 record has no compression line, so the reader has to decide by the stored
  // version whether to expect one. The pixel 300 is not refused but cut to its low 8 bits, 44.
  ebs_readRecord(esm_IO_ASCII,
                 "eim_ByteImage eim_ByteImage version = 1.00\nwidth = 1\nheight = 1\n300 ", back);
  EXPECT_EQ(pixelsOf(back), (std::vector<int>{44}));
  // An image without columns still ends each of its rows with a line end and
  // reads back; a record that lists no row lines at all reads as well.
  const auto noColumns = [](const char* heightA) {
    return std::string(
               "eim_ByteImage eim_ByteImage version = 1.01\ncompression type = eim_4x4_PATCH\n"
               "width = 0\nheight = ") +
           heightA + "\n";
  };
  eim_ByteImage narrow(0, 3, false);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, narrow), noColumns("3") + "\n\n\n");
  ebs_readRecord(esm_IO_ASCII, noColumns("3") + "\n\n\n", back);
  EXPECT_TRUE(back == static_cast<const eim_Image&>(narrow));
  // With zero columns the largest int32 height still means zero pixels, so the size has to be
  // accepted although no row line follows.
  ebs_readRecord(esm_IO_ASCII, noColumns("2147483647"), back);
  EXPECT_EQ(back.height(), 2147483647);
  EXPECT_EQ(back.width(), 0);
}

TEST_F(EimByteImageTest, PatchCodeIsLossless) {
  const auto record = [](const eim_ByteImage& imageA) { return ebs_record(esm_IO_BINARY, imageA); };
  // Class id, version 1.01 and the compression type as one byte, which is the last of the header.
  const std::string header = binaryClassId(0x4005) + le32(101) + std::string(1, '\2');
  // The patch is cut to the 2 x 1 image. Its three bytes are the bits per pixel, 2, the base value
  // 1, and the differences 0 and 2 packed from the top bit: 00 10 0000 is 0x20.
  EXPECT_EQ(record(imageOf(2, 1, {1, 3})),
            header + le16(2) + le16(1) + le32(3) + std::string("\2\1\x20", 3));
  // Five pixels need two patches each way, so there are four. Equal pixels need no difference
  // bits, which leaves 0 and the base value 9 per patch, 8 bytes in all.
  eim_ByteImage flat(5, 5, false);
  flat.fill(9);
  EXPECT_EQ(record(flat), header + le16(5) + le16(5) + le32(8) + std::string("\0\x09", 2) +
                              std::string("\0\x09", 2) + std::string("\0\x09", 2) +
                              std::string("\0\x09", 2));
  EXPECT_EQ(record(eim_ByteImage()), header + le16(0) + le16(0) + le32(0));
  // The sizes 37 x 23, 16 x 9 and 1 x 7 leave incomplete patches at the right edge, the bottom
  // edge or both.
  for (const eim_ByteImage& image :
       {eim_patternImage(37, 23), eim_smoothImage(16, 9), eim_patternImage(1, 7), flat}) {
    eim_ByteImage back;
    // Set to the other type so that the check below proves that reading takes the type from the
    // record.
    back.compressionTypeE = eim_UNCOMPRESSED;
    ebs_readRecord(esm_IO_BINARY, record(image), back);
    EXPECT_TRUE(back == static_cast<const eim_Image&>(image));
    EXPECT_EQ(back.compressionTypeE, eim_4x4_PATCH);
  }
  eim_ByteImage raw = eim_patternImage(3, 2);
  raw.compressionTypeE = eim_UNCOMPRESSED;
  // Starts at the last header byte, the compression type, which here is followed by int32 sizes
  // instead of int16 ones.
  EXPECT_EQ(record(raw).substr(header.size() - 1, 9), std::string(1, '\1') + le32(3) + le32(2));
}

TEST_F(EimByteImageTest, WideImagesAreStoredWithIntegerSizes) {
  // One column more than an int16 can hold. The image still asks for the patch code, but the
  // record must fall back to type 1 with int32 sizes.
  const eim_ByteImage wide = eim_patternImage(32768, 1);
  const std::string bytes = ebs_record(esm_IO_BINARY, wide);
  EXPECT_EQ(bytes.substr(10, 9), std::string(1, '\1') + le32(32768) + le32(1));
  eim_ByteImage back;
  ebs_readRecord(esm_IO_BINARY, bytes, back);
  EXPECT_TRUE(back == static_cast<const eim_Image&>(wide));
  // Negative int16 sizes and patches cut short are refused.
  const std::string header = binaryClassId(0x4005) + le32(101) + std::string(1, '\2');
  // In order: a width of -1; an 8 x 8 image whose four patches cannot fit in 3 bytes; a patch that
  // asks for 9 bits per pixel with no data behind it; and 70000 * 70000 = 4.9 billion pixels, more
  // than an int32 can count.
  for (const std::string& damaged :
       {header + le16(0xFFFF) + le16(2) + le32(0), header + le16(8) + le16(8) + le32(3) + "\1\2\3",
        header + le16(4) + le16(4) + le32(2) + std::string("\x09\0", 2),
        binaryClassId(0x4005) + le32(101) + std::string(1, '\1') + le32(70000) + le32(70000)}) {
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, damaged, back); }), "");
  }
}

TEST_F(EimByteImageTest, ImageFileStreamsGoThroughBitmaps) {
  const eim_ByteImage image = imageOf(3, 2, {1, 2, 3, 4, 5, 6});
  const std::string pgm = ebs_record(esm_IO_PGM, image);
  EXPECT_EQ(pgm, std::string("P5\n#\n3 2\n255\n\1\2\3\4\5\6", 19));
  eim_ByteImage back;
  ebs_readRecord(esm_IO_PGM, pgm, back);
  EXPECT_TRUE(back == static_cast<const eim_Image&>(image));
  // Io type 16 is a file only when reading.
  EXPECT_EQ(ebs_record(esm_IO_PPM, image).substr(2, 4), le32(0x4005));
  // The length is passed because the pixel data contains zero bytes, which would end a plain C
  // string. The red pixel becomes its luminance, 76.
  ebs_readRecord(esm_IO_PPM, std::string("P6\n1 1\n255\n\xff\0\0", 14), back);
  EXPECT_EQ(pixelsOf(back), (std::vector<int>{76}));
}

}  // namespace
