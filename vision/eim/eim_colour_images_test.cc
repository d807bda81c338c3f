// The RGB and UV byte images: the colour conversions against the BT.601
// relations, bitmap import and export, section copies, rescaling, painting,
// the records and image files read through a file reference.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_object_ref.h"
#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/eim/eim_camera.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/eim/eim_test_images.h"
#include "vision/esm/esm_test_files.h"

namespace {

class EimColourImagesTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

// Cuts off the first word, the exception class, so that the tests compare only the message. For a
// text without a blank find returns npos, npos + 1 wraps to 0 and the whole text is returned.
std::string messageOf(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  return text.substr(text.find(' ') + 1);
}

// pixelsA must supply at least widthA * heightA colours in row order; its length is not checked.
eim_RGBByteImage rgbOf(int32 widthA, int32 heightA, const std::vector<ebs_RGBByte>& pixelsA) {
  eim_RGBByteImage image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = pixelsA[i];
  return image;
}

// A colour image whose channels follow three pseudo-random patterns.
eim_RGBByteImage patternRGB(int32 widthA, int32 heightA) {
  // A different third argument for each channel keeps the channels distinct, so an exchange of
  // red, green and blue cannot go unnoticed.
  const eim_ByteImage r = eim_patternImage(widthA, heightA, 1);
  const eim_ByteImage g = eim_patternImage(widthA, heightA, 2);
  const eim_ByteImage b = eim_patternImage(widthA, heightA, 3);
  eim_RGBByteImage image;
  image.size(widthA, heightA);
  for (int32 i = 0; i < image.size(); ++i) {
    image.pixels()[i] = ebs_RGBByte(r.pixels()[i], g.pixels()[i], b.pixels()[i]);
  }
  return image;
}

// Returns ints in the order r, g, b, so that a failed comparison prints numbers instead of
// characters.
std::vector<int> channels(const ebs_RGBByte& pA) { return {pA.rE, pA.gE, pA.bE}; }

TEST_F(EimColourImagesTest, ColourConversions) {
  const struct {
    int y, u, v;
    std::vector<int> rgb;
  } toRGB[] = {
      {128, 128, 128, {128, 128, 128}},
      {0, 128, 255, {144, 0, 0}},
      {255, 255, 128, {255, 205, 255}},
      {0, 0, 0, {0, 125, 0}},
  };
  // U and V are offset by 128, so 128 means no colour. In the second case V is 127, so red is 1.14
  // * 127 = 144.8, stored as 144, while green falls below zero and is clamped. In the last case U
  // and V are both -128, and green rises to (0.395 + 0.581) * 128 = 124.9, stored as 125.
  for (const auto& c : toRGB) {
    EXPECT_EQ(channels(eim_yuvToRGB(static_cast<uint8>(c.y),
                                    ebs_UVByte(static_cast<uint8>(c.u), static_cast<uint8>(c.v)))),
              c.rgb)
        << c.y << " " << c.u << " " << c.v;
  }
  const ebs_RGBByte red(255, 0, 0);
  // 0.299 * 255 gives 76. U is then 128 + 0.492 * (0 - 76.2) = 90.5, stored as 91, and V would be
  // 128 + 0.877 * (255 - 76.2) = 284.8.
  EXPECT_EQ(eim_rgbToY(red), 76);
  EXPECT_EQ(eim_rgbToUV(red).uE, 91);
  EXPECT_EQ(eim_rgbToUV(red).vE, 255);  // 285 before clamping
  EXPECT_EQ(eim_rgbToUV(ebs_RGBByte(255, 255, 255)).uE, 128);

  // The analogue relations U = 0.492 (B - Y), V = 0.877 (R - Y) and their
  // inverse, within two levels, away from the clamped edges.
  uint32 state = 99;
  for (int32 i = 0; i < 2000; ++i) {
    state = state * 1103515245u + 12345u;
    // The three upper bytes of the state serve as channels; the low byte is left out because its
    // bits repeat after short periods.
    const ebs_RGBByte c(static_cast<uint8>(state >> 8), static_cast<uint8>(state >> 16),
                        static_cast<uint8>(state >> 24));
    const double y = 0.299 * c.rE + 0.587 * c.gE + 0.114 * c.bE;
    const double u = 0.492 * (c.bE - y), v = 0.877 * (c.rE - y);
    const ebs_UVByte uv = eim_rgbToUV(c);
    EXPECT_NEAR(eim_rgbToY(c), y, 2);
    // The stored byte can hold differences from -128 to 127, so values near these limits are left
    // out. U stays within about 111 for any colour, but V can reach 0.877 * 0.701 * 255 = 157 and
    // is then clamped.
    if (std::fabs(u) < 125) {
      EXPECT_NEAR(uv.uE - 128, u, 2) << i;
    }
    if (std::fabs(v) < 125) {
      EXPECT_NEAR(uv.vE - 128, v, 2) << i;
    }
    // The same three bytes are read a second time as Y, U and V. Many such triples belong to no
    // real colour, so the expected values need the clamp below.
    const int32 yy = c.rE, uu = c.gE - 128, vv = c.bE - 128;  // any Y, U, V
    const ebs_RGBByte back = eim_yuvToRGB(static_cast<uint8>(yy), ebs_UVByte(c.gE, c.bE));
    const auto clamp = [](double x) { return std::min(255.0, std::max(0.0, x)); };
    EXPECT_NEAR(back.rE, clamp(yy + 1.14 * vv), 2) << i;
    EXPECT_NEAR(back.gE, clamp(yy - 0.395 * uu - 0.581 * vv), 2) << i;
    EXPECT_NEAR(back.bE, clamp(yy + 2.03 * uu), 2) << i;
  }
}

TEST_F(EimColourImagesTest, BitmapsConvertBothWays) {
  const struct {
    egr_PixelType type;
    uint32 word;
    std::vector<int> rgb;
  } imports[] = {
      {egr_SHORT_565_RGB, 0xFFFF, {248, 252, 248}},
      {egr_SHORT_555_RGB, 0x7FFF, {248, 248, 248}},
      {egr_LONG_RGB, 0x123456, {0x12, 0x34, 0x56}},
      {egr_LONG_ARGB, 0xFF123456, {0x12, 0x34, 0x56}},
      {egr_BYTE_GRAY, 77, {77, 77, 77}},
  };
  // The pixel is set in column 1 of 2, so a conversion that always reads the first column fails.
  // The 16-bit types fill the lost low bits with zeros: white in 565 gives 31 << 3 = 248 and 63 <<
  // 2 = 252.
  for (const auto& c : imports) {
    egr_Bitmap bitmap;
    bitmap.allocate(c.type, 2, 1, 2);
    if (c.type == egr_BYTE_GRAY) {
      bitmap.row(0)[1] = static_cast<uint8>(c.word);
    } else {
      bitmap.setPixel(1, 0, c.word);
    }
    eim_RGBByteImage image;
    image = bitmap;
    EXPECT_EQ(channels(image.pixel(1, 0)), c.rgb) << egr_string(c.type).cStr();
  }
  egr_BitmapObj object;
  object.allocate(egr_LONG_RGB, 1, 1, 2);
  object.setPixel(0, 0, 0x010203);
  // The constructor takes a general object and has to recognise the bitmap in it. A camera, which
  // is an object but no picture, makes it throw.
  EXPECT_EQ(channels(eim_RGBByteImage(static_cast<const ebs_Object&>(object)).pixel(0, 0)),
            (std::vector<int>{1, 2, 3}));
  EXPECT_THROW(eim_RGBByteImage(static_cast<const ebs_Object&>(eim_Camera())), ert_Error);

  egr_Bitmap mask;
  // Nine columns need a second byte per row. The top bit is the leftmost pixel, so 0x40 in the
  // first byte is column 1 and 0x80 in the second byte is column 8.
  mask.allocate(egr_BIT_MASK, 9, 1, 2);
  mask.row(0)[0] = 0x40;
  mask.row(0)[1] = 0x80;
  eim_RGBByteImage fromMask;
  fromMask = mask;
  EXPECT_EQ(channels(fromMask.pixel(1, 0)), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(channels(fromMask.pixel(8, 0)), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(channels(fromMask.pixel(0, 0)), (std::vector<int>{0, 0, 0}));

  const eim_RGBByteImage colours =
      rgbOf(4, 1, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  const struct {
    egr_PixelType type;
    std::vector<uint32> words;
  } exports[] = {
      {egr_BYTE_GRAY, {76, 150, 29, 255}},
      {egr_SHORT_565_RGB, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
      {egr_SHORT_555_RGB, {0x7C00, 0x03E0, 0x001F, 0x7FFF}},
      {egr_LONG_RGB, {0xFF0000, 0xFF00, 0xFF, 0xFFFFFF}},
  };
  // The grey words are the luminances of the pure colours, for example 0.587 * 255 = 149.7, stored
  // as 150. The 16-bit words hold each full channel in its own field: in 565 red is 31 << 11 =
  // 0xF800 and green 63 << 5 = 0x07E0.
  for (const auto& c : exports) {
    egr_Bitmap bitmap;
    bitmap.allocate(c.type, 1, 1, 2);
    colours.convertTo(bitmap);
    ASSERT_EQ(bitmap.widthE, 4);
    for (int32 x = 0; x < 4; ++x) {
      // getPixel widens 16-bit words with their sign.
      const uint32 word = c.type == egr_BYTE_GRAY  ? bitmap.row(0)[x]
                          : c.type == egr_LONG_RGB ? bitmap.getPixel(x, 0)
                                                   : bitmap.getPixel(x, 0) & 0xFFFF;
      EXPECT_EQ(word, c.words[x]) << egr_string(c.type).cStr() << " " << x;
    }
  }
  egr_Bitmap bits;
  bits.allocate(egr_BIT_MASK, 1, 1, 2);
  // The bitmap is resized before its type is refused, so a caller that catches this error must not
  // expect the old bitmap to be intact.
  EXPECT_THROW(colours.convertTo(bits), ert_NotImplementedError);
  EXPECT_EQ(bits.widthE, 4);  // already re-created
}

TEST_F(EimColourImagesTest, AssignmentsAndArithmetic) {
  eim_RGBByteImage rgb;
  // The byte image has only zero pixels. Reading column 1 also shows that the colour image took
  // over the 2 x 1 size.
  rgb = eim_ByteImage(2, 1, false);
  EXPECT_EQ(channels(rgb.pixel(1, 0)), (std::vector<int>{0, 0, 0}));
  const eim_RGBByteImage colours = rgbOf(3, 1, {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}});
  eim_ShortImage shorts;
  // An image with one channel receives the luminance of each colour, so blue becomes 0.114 * 255 =
  // 29.
  shorts = colours;
  EXPECT_EQ(std::vector<int16>(shorts.pixels(), shorts.pixels() + 3),
            (std::vector<int16>{255, 76, 29}));
  eim_ByteImage grey;
  grey = colours;
  EXPECT_EQ(grey.pixel(1, 0), 76);
  EXPECT_EQ(messageOf([&] { rgb = eim_FloatImage(); }),
            "eim_Image& eim_RGBByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
            "unhandled type");

  // Colour arithmetic stops at 0 and 255, unlike that of the byte image, which wraps around: 200 +
  // 100 gives 255, and 30 - 40 gives 0. Subtraction therefore does not undo an addition that was
  // cut off; red ends at 155 instead of 200.
  eim_RGBByteImage sum = rgbOf(1, 1, {{200, 10, 5}});
  sum += rgbOf(1, 1, {{100, 20, 5}});
  EXPECT_EQ(channels(sum.pixel(0, 0)), (std::vector<int>{255, 30, 10}));
  sum -= rgbOf(1, 1, {{100, 40, 5}});
  EXPECT_EQ(channels(sum.pixel(0, 0)), (std::vector<int>{155, 0, 5}));
  // The sum is 1 x 1 and the operand 3 x 1. Sizes have to match exactly, as nothing is cut or
  // repeated here.
  EXPECT_EQ(messageOf([&] { sum += colours; }),
            "eim_Image& eim_RGBByteImage::operator+=( const eim_Image& imageA ): sizes do not fit");
  EXPECT_EQ(messageOf([&] { sum -= eim_ByteImage(1, 1, false); }),
            "eim_Image& eim_RGBByteImage::operator-=( const eim_Image& imageA ): attempt to "
            "subtract an unhandled type");

  eim_UVByteImage uv;
  EXPECT_EQ(messageOf([&] { uv = colours; }),
            "eim_Image& eim_UVByteImage::operator=( const eim_Image& imageA ): attempt to copy an "
            "unhandled type \"RGBByteImage\"");
}

TEST_F(EimColourImagesTest, SectionCopiesRepeatEdges) {
  const eim_RGBByteImage source = patternRGB(4, 3);
  eim_RGBByteImage out = patternRGB(3, 3);
  // The section starts two columns left of and two rows above the destination, so source pixel (2,
  // 2) is the first one to land inside it.
  out.copy(-2, -2, source, source.rect());
  EXPECT_TRUE(out.pixel(0, 0) == source.pixel(2, 2));

  const eim_RGBByteImage p = rgbOf(2, 2, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
  // The section is one column and one row larger than the 2 x 2 source. Row -1 and column -1
  // repeat the edge, so the reds read 1 1 2, 1 1 2, 3 3 4.
  out.copy(0, 0, p, ets_IntRect(-1, -1, 2, 2));
  std::vector<int> reds;
  for (int32 i = 0; i < 9; ++i) reds.push_back(out.pixels()[i].rE);
  EXPECT_EQ(reds, (std::vector<int>{1, 1, 2, 1, 1, 2, 3, 3, 4}));

  const eim_RGBByteImage before = out;
  {
    WarningCapture warnings;
    // The two source columns would land on -3 and -2. A copy that misses the destination gives a
    // warning, not an error, and leaves the pixels as they were.
    out.copy(-3, 0, p, p.rect());  // the span ends left of column 0
    EXPECT_EQ(warnings.texts(),
              (std::vector<std::string>{
                  "eim_RGBByteImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& "
                  "): no section shared by destination and source rectangle"}));
    // A source without pixels returns silently: the count below is still the one warning from the
    // copy before.
    out.copy(0, 0, eim_RGBByteImage(), ets_IntRect(0, 0, 2, 2));
    EXPECT_EQ(warnings.texts().size(), 1u);
  }
  EXPECT_TRUE(out == before);
  EXPECT_EQ(messageOf([&] { out.copy(0, 0, eim_ByteImage(1, 1, false), ets_IntRect(0, 0, 1, 1)); }),
            "eim_RGBByteImage::copy( int32 xA, int32, const eim_Image&, const ets_IntRect& ): "
            "source image type unknown");

  eim_UVByteImage uv, pair;
  pair.size(2, 1);
  pair.pixels()[0] = ebs_UVByte(1, 2);
  pair.pixels()[1] = ebs_UVByte(3, 4);
  uv.size(3, 1);
  // Section column -1 repeats the first pixel, so the three destination columns read pixels 0, 0
  // and 1 of the pair.
  uv.copy(0, 0, pair, ets_IntRect(-1, 0, 2, 1));
  EXPECT_TRUE(uv.pixel(0, 0) == pair.pixel(0, 0) && uv.pixel(1, 0) == pair.pixel(0, 0) &&
              uv.pixel(2, 0) == pair.pixel(1, 0));
  {
    WarningCapture warnings;
    // Column 5 lies beyond the three columns of uv. The overlap is tested before the source type,
    // so the byte image, which throws at column 0 below, passes with a warning here.
    uv.copy(5, 0, eim_ByteImage(1, 1, false), ets_IntRect(0, 0, 1, 1));  // misses: warns only
    EXPECT_EQ(warnings.texts().size(), 1u);
  }
  EXPECT_EQ(messageOf([&] { uv.copy(0, 0, eim_ByteImage(1, 1, false), ets_IntRect(0, 0, 1, 1)); }),
            "void eim_UVByteImage::copy( int32 xA, int32 yA, const eim_Image& imageA, const "
            "ets_IntRect& sectionA ):\n: source image (eim_ByteImage) not handled");
}

TEST_F(EimColourImagesTest, RescaleHalvesThenInterpolates) {
  const eim_RGBByteImage source = patternRGB(10, 9);
  eim_RGBByteImage out;
  // 10 -> 5 (5 < 6 stops), interpolated to 3: nothing dropped.
  EXPECT_EQ(out.rescale(source, ets_IntRect(0, 0, 10, 9), 3, 9).vecMax.x, 10);
  EXPECT_EQ(out.width(), 3);
  // 9 -> 4 (one column dropped) -> 2.
  const ets_IntRect nine = out.rescale(source, ets_IntRect(0, 0, 9, 9), 2, 9);
  EXPECT_EQ(nine.vecMax.x, 8);
  eim_RGBByteImage halves;
  // The mean of 3 and 4 is 3.5, and 4 is expected: halving rounds up where plain integer division
  // would give 3.
  halves.rescale(rgbOf(2, 1, {{3, 3, 3}, {4, 4, 4}}), 1, 1);
  EXPECT_EQ(halves.pixel(0, 0).rE, 4);
  // Its own size copies the section unchanged.
  EXPECT_EQ(out.rescale(source, ets_IntRect(1, 1, 5, 4), 4, 3).vecMax.x, 5);
  eim_RGBByteImage section;
  section.copy(source, ets_IntRect(1, 1, 5, 4));
  EXPECT_TRUE(out == section);
  // An empty section gives an empty image.
  out.rescale(source, ets_IntRect(2, 2, 2, 5), 3, 3);
  EXPECT_EQ(out.width(), 0);
  EXPECT_EQ(out.height(), 0);
  // Interpolated white is 254: each channel product is truncated first.
  const eim_RGBByteImage white = rgbOf(2, 1, {{255, 255, 255}, {255, 255, 255}});
  out.rescale(white, 3, 1);
  EXPECT_EQ(channels(out.pixel(1, 0)), (std::vector<int>{254, 254, 254}));
  // The outer columns fall exactly on source pixels, so no product loses a fraction and white
  // stays 255.
  EXPECT_EQ(channels(out.pixel(0, 0)), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(messageOf([&] { out.rescale(eim_ByteImage(2, 2, false), 1, 1); }),
            "ets_IntRect eim_RGBByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, "
            "int32 ): only color image types are supported");
  // A negative target width has to be refused before the halving starts, because a width that is
  // halved never falls below it.
  EXPECT_THROW(out.rescale(source, -1, 2), ert_Error);
}

TEST_F(EimColourImagesTest, MirrorsPaintsAndRecords) {
  const eim_RGBByteImage source = patternRGB(5, 3);
  eim_RGBByteImage mirrored = source;
  mirrored.mirrorX();
  // Five columns and three rows: column 0 changes places with column 4, and below row 0 with row
  // 2. Two mirrorings along the same axis must restore the image, which the last comparison checks
  // for both axes together.
  EXPECT_TRUE(mirrored.pixel(0, 1) == source.pixel(4, 1));
  mirrored.mirrorX();
  mirrored.mirrorY();
  EXPECT_TRUE(mirrored.pixel(3, 0) == source.pixel(3, 2));
  mirrored.mirrorY();
  EXPECT_TRUE(mirrored == source);

  egr_RecordingGraphics graphics;
  source.paint(graphics);
  // The rectangle is 2 x 1, so the image is rescaled to that size and the surface gets a bitmap it
  // can draw one to one. The empty image after it must cause no call.
  source.paint(graphics, ets_IntRect(1, 2, 3, 3));
  eim_RGBByteImage().paint(graphics, 0, 0);
  EXPECT_EQ(graphics.callsE,
            (std::vector<std::string>{"drawBitmap 0 0 5 3 egr_LONG_RGB 5x3 src 0 0 5 3",
                                      "drawBitmap 1 2 2 1 egr_LONG_RGB 2x1 src 0 0 2 1"}));
  // The bitmap word holds red in bits 16 to 23, green in bits 8 to 15 and blue in the low byte.
  // The channels are widened to uint32 before the shifts.
  EXPECT_EQ(graphics.bitmapsE[0].getPixel(2, 1), uint32{source.pixel(2, 1).rE} << 16 |
                                                     uint32{source.pixel(2, 1).gE} << 8 |
                                                     source.pixel(2, 1).bE);

  const eim_RGBByteImage two = rgbOf(2, 1, {{255, 0, 0}, {1, 2, 3}});
  EXPECT_EQ(ebs_record(esm_IO_ASCII, two),
            "eim_RGBByteImage 1.00 width = 2\nheight = 1\n[r = 255, g = 0, b = 0], [r = 1, g = 2, "
            "b = 3]\n");
  eim_UVByteImage uv;
  uv.size(2, 1);
  uv.pixels()[0] = ebs_UVByte(10, 20);
  uv.pixels()[1] = ebs_UVByte(30, 40);
  EXPECT_EQ(ebs_record(esm_IO_ASCII, uv),
            "eim_UVByteImage 1.00 width = 2\nheight = 1\n[u = 10, v = 20], [u = 30, v = 40]\n");
  // Both forms are read into fresh images, so the size and the pixels can only come from the
  // record.
  for (const esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_RGBByteImage rgbBack;
    ebs_readRecord(ioType, ebs_record(ioType, source), rgbBack);
    EXPECT_TRUE(rgbBack == source);
    eim_UVByteImage uvBack;
    ebs_readRecord(ioType, ebs_record(ioType, uv), uvBack);
    EXPECT_TRUE(uvBack == uv);
  }
  const std::string binary = ebs_record(esm_IO_BINARY, two);
  // The end of the record is two int32 sizes and three bytes per pixel in the order r, g, b: 4 + 4
  // + 6 = 14 bytes. The length 6 is passed because the data contains zero bytes, which would end a
  // plain C string.
  EXPECT_EQ(binary.substr(binary.size() - 14),
            le32(2) + le32(1) + std::string("\xFF\x00\x00\x01\x02\x03", 6));
  // Records of a later version are refused by the version check.
  for (const eim_Image* image :
       {static_cast<const eim_Image*>(&two), static_cast<const eim_Image*>(&uv)}) {
    std::string newer = ebs_record(esm_IO_BINARY, *image);
    // The version is the four bytes at offset 6, behind the class id. Only this number changes,
    // from 100 to 101, so the refusal cannot come from damaged data.
    newer.replace(6, 4, le32(101));
    eim_ImagePtr refused;
    // The image is created from the class id, so one loop body serves the RGB and the UV image.
    refused.create(image->classId());
    EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, newer, *refused); })
                  .find("ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId "
                        "classIdA ) const: in class '" +
                        std::string(image->classId().name) +
                        "' of version '1.00':\nDetected data block with higher version number "
                        "'1.01'."),
              std::string::npos);
  }
}

// With the RGB image in the factory, a file reference to a colour picture
// gives an RGB image; PGM files give byte images.
TEST_F(EimColourImagesTest, FileReferencesGiveRGBImages) {
  TestDir dir;
  // Seven pixels make 21 bytes per row, which BMP pads to 24, so a reader or writer that ignores
  // the padding shifts the rows.
  const eim_RGBByteImage source = patternRGB(7, 5);
  for (const auto& [name, ioType] : {std::pair<const char*, esm_IOType>{"p.bmp", esm_IO_BMP},
                                     {"p.ppm", esm_IO_PPM},
                                     {"p.tif", esm_IO_TIFF}}) {
    const std::string path = dir.write(name, ebs_record(ioType, source));
    ebs_ObjectFRPtr reference;
    reference.load(path.c_str());
    const auto* image = dynamic_cast<const eim_RGBByteImage*>(reference.get());
    // The reference chooses the class of the object it creates, and the cast gives null for any
    // other class than the RGB image. The assertion stops the test before the pointer is used.
    ASSERT_NE(image, nullptr) << name;
    EXPECT_TRUE(*image == source) << name;
  }
  eim_RGBByteImage back;
  // Here the image exists already and reads the stream itself, so the result does not depend on
  // the class a file reference would choose.
  ebs_readRecord(esm_IO_PPM, ebs_record(esm_IO_PPM, source), back);
  EXPECT_TRUE(back == source);
}

}  // namespace
