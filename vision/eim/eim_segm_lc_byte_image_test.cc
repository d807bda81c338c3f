// The segmented luminance-chrominance image: colour conversion, attached
// planes, the halving and doubling rules, ratio changes, aligned section
// copies and pastes, rescaling, painting and the records with the legacy
// form.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vision/ebs/ebs_test_streams.h"
#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/eim/eim_pixel_visit.h"
#include "vision/eim/eim_test_images.h"

namespace {

class EimSegmLCByteImageTest : public testing::Test {
 protected:
  void SetUp() override { eim_init(); }
};

std::string messageOf(const std::function<void()>& actionA) {
  const std::string text = ebs_errorText(actionA);
  return text.substr(text.find(' ') + 1);
}

std::vector<int> bytesOf(const eim_ByteImage& imageA) {
  return std::vector<int>(imageA.pixels(), imageA.pixels() + imageA.size());
}

std::vector<int> usOf(const eim_UVByteImage& imageA) {
  std::vector<int> us;
  for (int32 i = 0; i < imageA.size(); ++i) us.push_back(imageA.pixels()[i].uE);
  return us;
}

eim_ByteImage bytes(int32 widthA, int32 heightA, const std::vector<int>& pixelsA) {
  eim_ByteImage image(widthA, heightA, false);
  for (int32 i = 0; i < image.size(); ++i) image.pixels()[i] = static_cast<uint8>(pixelsA[i]);
  return image;
}

// A chrominance plane whose u bytes are pixelsA and v bytes 255 - u.
eim_UVByteImage chroma(int32 widthA, int32 heightA, const std::vector<int>& pixelsA) {
  eim_UVByteImage image(widthA, heightA, false);
  for (int32 i = 0; i < image.size(); ++i) {
    image.pixels()[i] =
        ebs_UVByte(static_cast<uint8>(pixelsA[i]), static_cast<uint8>(255 - pixelsA[i]));
  }
  return image;
}

// A segmented image of a colour pattern at the given ratio.
eim_SegmLCByteImage patternSegm(int32 widthA, int32 heightA, int32 ratioA) {
  eim_RGBByteImage rgb;
  rgb.size(widthA, heightA);
  for (int32 y = 0; y < heightA; ++y) {
    for (int32 x = 0; x < widthA; ++x) {
      rgb.pixel(x, y) = ebs_RGBByte(static_cast<uint8>(20 * x), static_cast<uint8>(15 * y),
                                    static_cast<uint8>(200 - 5 * (x + y)));
    }
  }
  eim_SegmLCByteImage image(rgb);
  image.log2SizeRatio(ratioA);
  return image;
}

TEST_F(EimSegmLCByteImageTest, ConvertsFromColourAndGrey) {
  eim_RGBByteImage rgb;
  rgb.size(2, 1);
  rgb.pixel(0, 0) = ebs_RGBByte(255, 255, 255);
  rgb.pixel(1, 0) = ebs_RGBByte(255, 0, 0);
  const eim_SegmLCByteImage segm(rgb);
  EXPECT_EQ(bytesOf(segm.yImage()), (std::vector<int>{255, 76}));
  EXPECT_EQ(usOf(segm.uvImage()), (std::vector<int>{128, 91}));
  EXPECT_EQ(segm.uvImage().pixel(1, 0).vE, 255);
  eim_RGBByteImage back(segm);
  EXPECT_TRUE(back.pixel(0, 0) == ebs_RGBByte(255, 255, 255));

  eim_SegmLCByteImage grey(bytes(2, 1, {7, 9}));
  EXPECT_TRUE(grey.uvImage().pixel(1, 0) == ebs_UVByte(128, 128));
  eim_ByteImage luma;
  luma = segm;
  EXPECT_EQ(bytesOf(luma), (std::vector<int>{255, 76}));
  eim_ShortImage shorts;
  shorts = segm;
  EXPECT_EQ(shorts.pixels()[1], 76);
  shorts.importSegmLC(segm, 0, 255);  // 0 .. 255 onto -32767 .. 32767
  EXPECT_EQ(shorts.pixels()[0], 32767);
  shorts.importRGB(rgb, 3, 0, 65534);
  EXPECT_EQ(shorts.pixels()[1], 255 - 32767);
  EXPECT_THROW(shorts.importRGB(rgb, 5, 0, 1), ert_Error);
  EXPECT_EQ(messageOf([&] { grey = eim_FloatImage(); }),
            "eim_Image& eim_SegmLCByteImage::operator=( const eim_Image& imageA ): attempt to copy "
            "an unhandled type 'eim_FloatImage'");
  EXPECT_THROW((void)grey.ownData(), ert_NotImplementedError);
}

TEST_F(EimSegmLCByteImageTest, AttachedPlanesGiveTheRatio) {
  const auto planes = [](int32 yW, int32 yH, int32 uvW, int32 uvH) {
    eim_ByteImage* y = new eim_ByteImage(yW, yH, false);
    eim_UVByteImage* uv = new eim_UVByteImage(uvW, uvH, false);
    ebs_ObjectPtr yPtr(y), uvPtr(uv);
    y->unref();
    uv->unref();
    eim_SegmLCByteImage image;
    image.imagePtr(yPtr, uvPtr);
    y->pixels()[0] = 42;  // shared, not copied
    EXPECT_EQ(image.yImage().pixels()[0], 42);
    return image.log2SizeRatio();
  };
  EXPECT_EQ(planes(640, 480, 320, 240), 1);
  EXPECT_EQ(planes(640, 480, 160, 120), 2);
  EXPECT_EQ(planes(4, 4, 4, 4), 0);
  EXPECT_EQ(messageOf([&] { planes(640, 480, 320, 241); }),
            "eim_SegmLCByteImage::imagePtr( const ebs_ObjectPtr&, const ebs_ObjectPtr& ): failed "
            "to determine a consistent log2SizeRatio");
  EXPECT_EQ(messageOf([&] {
              eim_SegmLCByteImage image;
              image.imagePtr(ebs_ObjectPtr(), ebs_ObjectPtr());
            }),
            "eim_SegmLCByteImage::imagePtr( const ebs_ObjectPtr&, const ebs_ObjectPtr& ): "
            "yImagePtrA is 0 or invalid");
}

TEST_F(EimSegmLCByteImageTest, HalvingRulesAtTheBorders) {
  // 5 x 3, centred: full blocks average four, the last column two, the last
  // row two, the corner one.
  const eim_ByteImage source =
      bytes(5, 3, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 57});
  eim_ByteImage half;
  eim_SegmLCByteImage::downsampleBy2(source, half, eim_YUV_CENTERED);
  EXPECT_EQ(half.width(), 3);
  EXPECT_EQ(half.height(), 2);
  EXPECT_EQ(bytesOf(half), (std::vector<int>{12, 20, 26, 42, 50, 57}));
  EXPECT_EQ(messageOf([&] { eim_SegmLCByteImage::downsampleBy2(half, half, eim_YUV_CENTERED); }),
            "eim_SegmLCByteImage::downsampleBy2( const eim_ByteImage&, eim_ByteImage&, const "
            "eim_YuvSampleType& ): dst and src image are identical");
  EXPECT_EQ(messageOf([&] {
              eim_SegmLCByteImage::downsampleBy2(source, half, static_cast<eim_YuvSampleType>(3));
            }),
            "eim_SegmLCByteImage::downsampleBy2( const eim_ByteImage&, eim_ByteImage&, const "
            "eim_YuvSampleType& ): undefined UV sample type");
  // Co-sited, in place: [1 2 1]/4 about the odd samples; an odd count keeps
  // the last, an even count weighs the last pair (a + a/2 + 2b + b/2)/4.
  eim_ByteImage row = bytes(5, 1, {0, 40, 80, 120, 200});
  eim_SegmLCByteImage::downsampleBy2(row, row, eim_YUV_COSITED);
  EXPECT_EQ(bytesOf(row), (std::vector<int>{40, (80 + 240 + 200) >> 2, 200}));
  row = bytes(4, 1, {0, 40, 80, 120});
  eim_SegmLCByteImage::downsampleBy2(row, row, eim_YUV_COSITED);
  EXPECT_EQ(bytesOf(row), (std::vector<int>{40, (80 + 40 + 240 + 60) >> 2}));
  eim_ByteImage column = bytes(1, 3, {0, 40, 200});
  eim_SegmLCByteImage::downsampleBy2(column, column, eim_YUV_COSITED);
  EXPECT_EQ(bytesOf(column), (std::vector<int>{(0 + 80 + 200) >> 2, 200}));
  // Empty planes stay empty.
  eim_UVByteImage empty, out;
  eim_SegmLCByteImage::downsampleBy2(empty, out, eim_YUV_CENTERED);
  eim_SegmLCByteImage::upsampleBy2(empty, out, eim_YUV_COSITED);
  EXPECT_EQ(out.size(), 0);

  // Doubling: centred repeats, co-sited puts sample k at 2k + 1.
  const eim_UVByteImage pair = chroma(2, 1, {10, 30});
  eim_UVByteImage doubled;
  eim_SegmLCByteImage::upsampleBy2(pair, doubled, eim_YUV_CENTERED);
  EXPECT_EQ(usOf(doubled), (std::vector<int>{10, 10, 30, 30, 10, 10, 30, 30}));
  doubled = pair;
  eim_SegmLCByteImage::upsampleBy2(doubled, doubled, eim_YUV_COSITED);
  EXPECT_EQ(usOf(doubled), (std::vector<int>{10, 10, 20, 30, 10, 10, 20, 30}));
}

TEST_F(EimSegmLCByteImageTest, RatioChangesResampleTheChrominance) {
  eim_SegmLCByteImage image(bytes(4, 4, std::vector<int>(16, 50)));
  image.uvImage() = chroma(4, 4, {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120});
  image.log2SizeRatio(1);
  EXPECT_EQ(image.log2SizeRatio(), 1);
  EXPECT_EQ(usOf(image.uvImage()), (std::vector<int>{20, 36, 84, 100}));
  image.log2SizeRatio(0, eim_YUV_CENTERED);
  EXPECT_EQ(usOf(image.uvImage()),
            (std::vector<int>{20, 20, 36, 36, 20, 20, 36, 36, 84, 84, 100, 100, 84, 84, 100, 100}));
  image.log2SizeRatio(2, eim_YUV_COSITED);
  EXPECT_EQ(image.uvImage().width(), 1);
  image.log2SizeRatio(0, eim_YUV_COSITED);
  EXPECT_EQ(image.uvImage().width(), 4);
  EXPECT_EQ(messageOf([&] { image.log2SizeRatio(-1); }),
            "eim_SegmLCByteImage::log2SizeRatio( int32 ): log2( size ratio ) must be >= 0");

  // A 640 x 480 frame with subsampled chrominance converts to RGB through
  // the aligned path and through a copy at full resolution alike.
  const eim_SegmLCByteImage frame = patternSegm(12, 8, 1);
  eim_RGBByteImage direct(frame);
  eim_SegmLCByteImage full(frame);
  full.log2SizeRatio(0);
  eim_RGBByteImage viaFull(full);
  EXPECT_TRUE(direct == viaFull);
}

TEST_F(EimSegmLCByteImageTest, SectionCopiesKeepTheChrominanceAligned) {
  const eim_SegmLCByteImage source = patternSegm(8, 6, 1);
  eim_SegmLCByteImage part;
  part.copy(source, ets_IntRect(3, 1, 7, 5));
  EXPECT_EQ(part.log2SizeRatio(), 1);
  EXPECT_EQ(part.uvOffsetX(), 1);
  EXPECT_EQ(part.uvOffsetY(), 1);
  EXPECT_EQ(part.uvImage().width(), 3);  // cells of columns 3 | 4 5 | 6
  EXPECT_TRUE(part.uvImage().pixel(0, 0) == source.uvImage().pixel(1, 0));
  EXPECT_EQ(part.yImage().pixel(0, 0), source.yImage().pixel(3, 1));
  eim_SegmLCByteImage again;
  again.copy(part, ets_IntRect(2, 0, 4, 4));  // from x = 3 of the frame with offset 1
  EXPECT_EQ(again.uvOffsetX(), 1);
  again.copy(part, ets_IntRect(1, 0, 3, 4));
  EXPECT_EQ(again.uvOffsetX(), 0);
  // The offset part converts as the same pixels of the full frame.
  const eim_RGBByteImage whole(source), cut(part);
  EXPECT_TRUE(cut.pixel(1, 2) == whole.pixel(4, 3));

  // Pasting: grey sections get neutral chrominance; subsampled sources are
  // brought to full resolution first.
  eim_SegmLCByteImage canvas(bytes(4, 4, std::vector<int>(16, 0)));
  canvas.uvImage().fill(ebs_UVByte(1, 2));
  canvas.copy(2, 2, bytes(3, 3, std::vector<int>(9, 77)), ets_IntRect(0, 0, 3, 3),
              eim_YUV_CENTERED);
  EXPECT_EQ(canvas.yImage().pixel(3, 3), 77);
  EXPECT_EQ(canvas.yImage().pixel(1, 1), 0);
  EXPECT_TRUE(canvas.uvImage().pixel(2, 3) == ebs_UVByte(128, 128));
  EXPECT_TRUE(canvas.uvImage().pixel(1, 3) == ebs_UVByte(1, 2));
  canvas.copy(0, 0, source, ets_IntRect(0, 0, 2, 2), eim_YUV_CENTERED);
  eim_SegmLCByteImage fullSource(source);
  fullSource.log2SizeRatio(0);
  EXPECT_TRUE(canvas.uvImage().pixel(1, 1) == fullSource.uvImage().pixel(1, 1));
  EXPECT_EQ(
      messageOf([&] { canvas.copy(9, 0, source, ets_IntRect(0, 0, 2, 2), eim_YUV_CENTERED); }),
      "eim_SegmLCByteImage::copy( int32, int32, const eim_Image&, const ets_IntRect&, const "
      "eim_YuvSampleType& ):  no section shared by destination and source rectangle");
  EXPECT_EQ(messageOf([&] {
              eim_SegmLCByteImage sub(source);
              sub.copy(0, 0, canvas, ets_IntRect(0, 0, 2, 2), eim_YUV_CENTERED);
            }),
            "eim_SegmLCByteImage::copy( int32, int32, const eim_Image&, const ets_IntRect&, const "
            "eim_YuvSampleType& ):  log2SizeRatioE != 0, do 'log2SizeRatio( 0 )' first!");
}

TEST_F(EimSegmLCByteImageTest, RescaleWorksAtFullChrominance) {
  const eim_SegmLCByteImage frame = patternSegm(16, 12, 1);
  eim_SegmLCByteImage small;
  const ets_IntRect represented = small.rescale(frame, 5, 3);
  EXPECT_EQ(small.width(), 5);
  EXPECT_EQ(small.height(), 3);
  EXPECT_EQ(small.log2SizeRatio(), 0);
  EXPECT_EQ(small.uvImage().width(), 5);
  EXPECT_EQ(represented.vecMax.x, 16);
  // Halving only: exactly half of the full-resolution frame.
  eim_SegmLCByteImage half;
  half.rescale(frame, 8, 6);
  eim_SegmLCByteImage full(frame);
  full.log2SizeRatio(0);
  EXPECT_EQ(half.yImage().pixel(1, 1),
            (((full.yImage().pixel(2, 2) + full.yImage().pixel(3, 2) + 1) >> 1) +
             ((full.yImage().pixel(2, 3) + full.yImage().pixel(3, 3) + 1) >> 1) + 1) >>
                1);
  EXPECT_EQ(messageOf([&] { half.rescale(eim_ByteImage(2, 2, false), 1, 1); }),
            "eim_SegmLCByteImage::rescale( const eim_Image&, const ets_IntRect&, int32, int32 ): "
            "only color image types are supported");
  EXPECT_THROW(half.rescale(frame, 2, -1), ert_Error);
}

// The destination's own ratio and planes do not matter: a shrinking rescale
// into an image that held a subsampled frame gives the same ratio-0 result as
// into a new image.
TEST_F(EimSegmLCByteImageTest, RescaleIntoAFormerlySubsampledImage) {
  const eim_SegmLCByteImage source = patternSegm(9, 6, 0);
  eim_SegmLCByteImage fresh;
  fresh.rescale(source, ets_IntRect(0, 0, 8, 6), 4, 3);
  eim_SegmLCByteImage reused = patternSegm(4, 4, 1);
  ASSERT_EQ(reused.uvImage().width(), 2);
  const ets_IntRect represented = reused.rescale(source, ets_IntRect(0, 0, 8, 6), 4, 3);
  EXPECT_EQ(represented.vecMax.x, 8);
  EXPECT_EQ(represented.vecMax.y, 6);
  EXPECT_EQ(reused.log2SizeRatio(), 0);
  EXPECT_EQ(reused.width(), 4);
  EXPECT_EQ(reused.height(), 3);
  EXPECT_EQ(reused.uvImage().width(), 4);
  EXPECT_EQ(reused.uvImage().height(), 3);
  EXPECT_TRUE(reused == fresh);
  // The power-of-two reduction itself asks only for ratio and offsets 0.
  eim_SegmLCByteImage subsampled = patternSegm(4, 4, 1);
  EXPECT_EQ(messageOf([&] { subsampled.sampleWidthDown(1); }),
            "eim_SegmLCByteImage::sampleWidthDown( int32 ): uvOffsets and logSizeRatio must be "
            "zero\n");
  // A target below 1 stops where nothing is left to halve.
  eim_SegmLCByteImage unscaled = patternSegm(5, 3, 0);
  EXPECT_EQ(unscaled.sampleWidthDown(0), 0);
  EXPECT_EQ(unscaled.sampleHeightDown(-4), 0);
}

TEST_F(EimSegmLCByteImageTest, PaintsAndRecords) {
  const eim_SegmLCByteImage frame = patternSegm(4, 4, 1);
  egr_RecordingGraphics graphics;
  frame.paint(graphics, 1, 2);
  EXPECT_EQ(graphics.callsE,
            (std::vector<std::string>{"drawBitmap 1 2 4 4 egr_LONG_RGB 4x4 src 0 0 4 4"}));

  const std::string text = ebs_record(esm_IO_ASCII, frame);
  // Its header is the bare "1.01 "; the luminance plane is a byte image with
  // that class's labelled header.
  EXPECT_EQ(text.substr(0, 88),
            "eim_SegmLCByteImage 1.01 luminance image (y):\neim_ByteImage eim_ByteImage version "
            "= 1.01");
  EXPECT_NE(text.find("\nlog2SizeRatio = 1\nuvOffsetX = 0\nuvOffsetY = 0\nchrominance image "
                      "(uv):\neim_UVByteImage 1.00 width = 2\n"),
            std::string::npos);
  for (const esm_IOType ioType : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_SegmLCByteImage back;
    ebs_readRecord(ioType, ebs_record(ioType, frame), back);
    EXPECT_TRUE(back == frame) << ioType;
  }
  // A legacy record has no ratio and offsets: the ratio is recomputed.
  std::string legacy = text;
  legacy.replace(0, 25, "eim_SegmLCByteImage 1.00 ");
  legacy.erase(legacy.find("log2SizeRatio"),
               legacy.find("chrominance") - legacy.find("log2SizeRatio"));
  eim_SegmLCByteImage old;
  ebs_readRecord(esm_IO_ASCII, legacy, old);
  EXPECT_EQ(old.log2SizeRatio(), 1);
  EXPECT_EQ(old.uvOffsetX(), 0);
  EXPECT_TRUE(old == frame);
  // A record of a later version is refused by the version check.
  std::string newer = ebs_record(esm_IO_BINARY, frame);
  newer.replace(6, 4, le32(102));
  EXPECT_NE(ebs_errorText([&] { ebs_readRecord(esm_IO_BINARY, newer, old); })
                .find("in class 'eim_SegmLCByteImage' of version '1.01':\nDetected data block "
                      "with higher version number '1.02'."),
            std::string::npos);
  // A stored ratio that does not fit the planes is refused.
  std::string wrong = text;
  wrong.replace(wrong.find("log2SizeRatio = 1"), 17, "log2SizeRatio = 0");
  EXPECT_THROW(ebs_readRecord(esm_IO_ASCII, wrong, old), ert_Error);
  wrong = text;
  wrong.replace(wrong.find("uvOffsetX = 0"), 13, "uvOffsetX = 9");
  EXPECT_THROW(ebs_readRecord(esm_IO_ASCII, wrong, old), ert_Error);
  // Image files go through an RGB image.
  eim_SegmLCByteImage fromFile;
  ebs_readRecord(esm_IO_BMP, ebs_record(esm_IO_BMP, frame), fromFile);
  EXPECT_EQ(fromFile.log2SizeRatio(), 0);
  EXPECT_TRUE(eim_RGBByteImage(fromFile) == eim_RGBByteImage(frame));
}

}  // namespace
