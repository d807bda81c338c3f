/*
 * Tests compress small images in memory and check the stream in two ways: by reading its header
 * segments, and by decoding it with the djpeg program to compare size and pixels. They cover the
 * density fields, the pixel formats, the place and content of the XMP segment, streams larger than
 * the output buffer, and four-byte input against its three-byte equivalent. Refused input must
 * give a failure result, while broken arguments must end the process.
 */
#include "editor/collage/jpeg_mem.h"

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "editor/collage/collage_testing.h"
#include "gtest/gtest.h"

namespace jpeg_mem {
namespace {

using orrimo_editing_collage::testing_util::Decoded;
using orrimo_editing_collage::testing_util::DecodeWithDjpeg;
using orrimo_editing_collage::testing_util::HeaderSegments;
using orrimo_editing_collage::testing_util::NativeLog;
using orrimo_editing_collage::testing_util::Segment;

// The explicit length keeps the trailing NUL, which a constructor from a plain C string would
// drop: 28 characters and the NUL make 29.
const std::string kSignature("http://ns.adobe.com/xap/1.0/\0", 29);

// Keeps the order of the header and returns an empty vector when the marker is absent, which the
// tests use to show that no segment was written.
std::vector<Segment> SegmentsWithMarker(const std::string& jpeg, uint8_t marker) {
  std::vector<Segment> found;
  for (const Segment& s : HeaderSegments(jpeg)) {
    if (s.marker == marker) found.push_back(s);
  }
  return found;
}

// A solid image of |format| whose every pixel holds |pixel| (its first bytes).
std::vector<uint8_t> SolidImage(int32_t width, int32_t height, int32_t bytes_per_pixel,
                                std::vector<uint8_t> pixel) {
  std::vector<uint8_t> image;
  // The product is taken in 64 bits so that large sizes don't overflow. The pixel must hold at
  // least bytes_per_pixel values, as the insert reads that many.
  for (int64_t i = 0; i < int64_t{width} * height; ++i) {
    image.insert(image.end(), pixel.begin(), pixel.begin() + bytes_per_pixel);
  }
  return image;
}

TEST(JpegMemTest, RgbaImageHasTheJfifDensity) {
  const uint8_t pixels[16] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 100, 110, 120, 0};
  CompressParams params;
  params.srcdata = pixels;
  params.width = 2;
  params.height = 2;
  // Two pixels of four bytes: exactly the smallest stride that Compress accepts here.
  params.stride = 8;
  params.format = kFormatRgba;
  params.quality = 90;
  // The old content must vanish, since Compress replaces the string and doesn't append to it.
  std::string jpeg = "stale";
  ASSERT_TRUE(Compress(&params, &jpeg));
  const std::vector<Segment> app0 = SegmentsWithMarker(jpeg, 0xE0);
  ASSERT_EQ(app0.size(), 1u);
  const std::string& jfif = app0[0].payload;
  ASSERT_GE(jfif.size(), 12u);
  EXPECT_EQ(jfif.substr(0, 5), std::string("JFIF\0", 5));
  // The payload starts with five identifier bytes and two version bytes, so the unit is at offset
  // 7. The two densities follow, high byte first: 300 is stored as 1 and 44, and 1 * 256 + 44
  // gives it back.
  EXPECT_EQ(jfif[7], 1);  // dots per inch
  EXPECT_EQ((static_cast<uint8_t>(jfif[8]) << 8) | static_cast<uint8_t>(jfif[9]), 300);
  EXPECT_EQ((static_cast<uint8_t>(jfif[10]) << 8) | static_cast<uint8_t>(jfif[11]), 300);
  EXPECT_TRUE(SegmentsWithMarker(jpeg, 0xE1).empty());  // no packet, no APP1
  Decoded decoded;
  ASSERT_TRUE(DecodeWithDjpeg(DJPEG_PROGRAM, jpeg, &decoded));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.height, 2);
  EXPECT_EQ(decoded.channels, 3);
}

// The reversed case lists its bytes as A, B, G, R, so {255, 10, 20, 200} must decode to the same
// colour as the RGBA pixel {200, 20, 10, 255}.
TEST(JpegMemTest, PixelFormats) {
  struct Case {
    int32_t format;
    std::vector<uint8_t> pixel;
    std::vector<uint8_t> decoded;
  } cases[] = {
      {kFormatRgba, {200, 20, 10, 255}, {200, 20, 10}},
      {kFormatAbgr, {255, 10, 20, 200}, {200, 20, 10}},
      {kFormatRgb, {30, 140, 220}, {30, 140, 220}},
      {kFormatGray, {77}, {77}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The flag for reversed order lies above the low byte: kFormatAbgr is 260, and 260 & 0xff is
    // 4.
    const int32_t bytes_per_pixel = c.format & 0xff;
    const std::vector<uint8_t> image = SolidImage(16, 16, bytes_per_pixel, c.pixel);
    const std::string jpeg = Compress(image.data(), 16, 16, c.format, 90, false, nullptr, 0);
    Decoded decoded;
    ASSERT_TRUE(DecodeWithDjpeg(DJPEG_PROGRAM, jpeg, &decoded));
    ASSERT_EQ(decoded.channels, static_cast<int32_t>(c.decoded.size()));
    for (size_t i = 0; i < decoded.pixels.size(); ++i) {
      // The modulo picks the channel of an interleaved byte: in RGB, byte 4 is compared with entry
      // 4 % 3 = 1, the green. JPEG is lossy, hence the tolerance of 3.
      ASSERT_NEAR(decoded.pixels[i], c.decoded[i % c.decoded.size()], 3) << i;
    }
  }
}

TEST(JpegMemTest, TheXmpPacketFollowsTheJfifHeaderInApp1) {
  const std::vector<uint8_t> image = SolidImage(8, 8, 4, {1, 2, 3, 4});
  const std::string packet(100, 'x');
  const std::string jpeg =
      Compress(image.data(), 8, 8, kFormatRgba, 90, false, packet.data(), packet.size());
  const std::vector<Segment> segments = HeaderSegments(jpeg);
  ASSERT_GE(segments.size(), 2u);
  EXPECT_EQ(segments[0].marker, 0xE0);
  EXPECT_EQ(segments[1].marker, 0xE1);
  // 28 signature bytes, the NUL and 100 packet bytes make 129. The order holds because the library
  // writes the JFIF header in jpeg_start_compress, and the packet is written after that call and
  // before the first row.
  EXPECT_EQ(segments[1].payload.size(), 129u);
  EXPECT_EQ(segments[1].payload, kSignature + packet);
}

TEST(JpegMemTest, ImagesLargerThanTheDestinationBufferAndPaddedRows) {
  // Noise compresses badly: the stream outgrows the 1 MiB buffer several times.
  const int32_t width = 1200, height = 1000, stride = 3 * width + 5;
  // Each row has 3600 pixel bytes and 5 of padding. A reader that ignored the stride would drift
  // by 5 bytes a row.
  std::vector<uint8_t> image(static_cast<size_t>(stride) * height);
  // The fixed seed gives the same noise, and so the same stream, on each run.
  std::mt19937 random(7);
  for (uint8_t& b : image) b = static_cast<uint8_t>(random());
  CompressParams params;
  params.srcdata = image.data();
  params.width = width;
  params.height = height;
  params.stride = stride;
  params.format = kFormatRgb;
  params.quality = 90;
  params.chroma_downsampling = false;
  std::string jpeg;
  ASSERT_TRUE(Compress(&params, &jpeg));
  // The buffer is capped at 1 MiB, so a stream above 2 MiB has passed through EmptyOutputBuffer at
  // least twice.
  EXPECT_GT(jpeg.size(), 2u << 20);
  Decoded decoded;
  ASSERT_TRUE(DecodeWithDjpeg(DJPEG_PROGRAM, jpeg, &decoded));
  EXPECT_EQ(decoded.width, width);
  EXPECT_EQ(decoded.height, height);
  // Progressive output decodes too.
  params.progressive = true;
  params.optimize_coding = true;
  ASSERT_TRUE(Compress(&params, &jpeg));
  ASSERT_TRUE(DecodeWithDjpeg(DJPEG_PROGRAM, jpeg, &decoded));
  EXPECT_EQ(decoded.width, width);
}

// Four-byte pixels are encoded as the three-byte image of their colour bytes
// would be (bytes 0, 1, 2, or 3, 2, 1 when reversed), byte for byte, whatever
// the unused byte holds: sizes around the 8 and 16 pixel blocks, padded rows,
// every sampling and coding option.
TEST(JpegMemTest, FourBytePixelsEncodeAsTheirThreeByteImage) {
  // Widths such as 7, 17, 33 and 129 leave partly filled blocks at the right edge. For small
  // images the output buffer is sized from the input bytes, 4 for the 1 x 1 RGBA image and 3 for
  // its RGB twin, so flushes fall at different points and the streams must still match.
  struct Case {
    int32_t width, height, padding;
    bool chroma_downsampling, optimize_coding, progressive;
  } cases[] = {
      {1, 1, 0, true, false, false},       {7, 3, 0, true, false, false},
      {17, 9, 5, true, false, false},      {33, 31, 0, false, false, false},
      {129, 65, 3, true, true, false},     {64, 48, 0, true, false, true},
      {1200, 1000, 0, true, false, false},
  };
  const uint8_t packet[] = "<x:xmpmeta/>";
  std::mt19937 random(11);
  for (const Case& c : cases) {
    for (int32_t format : {kFormatRgba, kFormatAbgr}) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " format " +
                   std::to_string(format));
      const int32_t stride4 = 4 * c.width + c.padding, stride3 = 3 * c.width + c.padding;
      std::vector<uint8_t> four(static_cast<size_t>(stride4) * c.height);
      std::vector<uint8_t> three(static_cast<size_t>(stride3) * c.height);
      // Noise also fills the padding and the unused fourth byte, so reading either as colour would
      // make the streams differ.
      for (uint8_t& b : four) b = static_cast<uint8_t>(random());
      for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
          const uint8_t* from = &four[static_cast<size_t>(y) * stride4 + 4 * x];
          uint8_t* to = &three[static_cast<size_t>(y) * stride3 + 3 * x];
          // For reversed pixels, k = 0, 1, 2 reads bytes 3, 2, 1, which are R, G, B.
          for (int k = 0; k < 3; ++k) to[k] = format == kFormatAbgr ? from[3 - k] : from[k];
        }
      }
      CompressParams params;
      params.width = c.width;
      params.height = c.height;
      params.quality = 90;
      params.chroma_downsampling = c.chroma_downsampling;
      params.optimize_coding = c.optimize_coding;
      params.progressive = c.progressive;
      params.xmp_data = packet;
      params.xmp_length = sizeof(packet) - 1;
      params.srcdata = four.data();
      params.stride = stride4;
      params.format = format;
      std::string from_four, from_three;
      ASSERT_TRUE(Compress(&params, &from_four));
      // Only the source, stride and format change between the two calls; quality, sampling, coding
      // and packet are shared, so a difference can come only from the pixel layout.
      params.srcdata = three.data();
      params.stride = stride3;
      params.format = kFormatRgb;
      ASSERT_TRUE(Compress(&params, &from_three));
      ASSERT_EQ(from_four.size(), from_three.size());
      // Comparing inside EXPECT_TRUE keeps a failure from printing two binary streams.
      EXPECT_TRUE(from_four == from_three);
    }
  }
}

TEST(JpegMemTest, LibraryErrorsAreFailuresNotStreams) {
  const std::vector<uint8_t> image = SolidImage(8, 8, 4, {1, 2, 3, 4});
  // The longest packet that fits is 65533 - 29 = 65504 bytes.
  const std::string huge_packet(70000, 'x');  // beyond one marker segment
  NativeLog log;
  EXPECT_EQ(
      Compress(image.data(), 8, 8, kFormatRgba, 90, false, huge_packet.data(), huge_packet.size()),
      "");
  EXPECT_NE(log.text().find("libjpeg: "), std::string::npos);
  // Width 0 passes the stride check, as a row then needs 0 bytes, and it's the library that
  // refuses the empty image.
  EXPECT_EQ(Compress(image.data(), 0, 8, kFormatRgba, 90, false, nullptr, 0), "");
  CompressParams params;
  params.srcdata = image.data();
  params.width = 8;
  params.height = 8;
  params.stride = 32;
  params.format = kFormatRgba;
  params.xmp_data = reinterpret_cast<const uint8_t*>(huge_packet.data());
  params.xmp_length = huge_packet.size();
  std::string jpeg;
  // Only the result is checked: after a failure this overload may leave flushed bytes in the
  // string, while the one returning a string clears them.
  EXPECT_FALSE(Compress(&params, &jpeg));
  // A packet length whose payload size (signature, NUL, packet) wraps: the
  // segment cannot hold it, and nothing past the packet's bytes is read.
  for (size_t length : {SIZE_MAX, SIZE_MAX - 28, SIZE_MAX - 10}) {
    SCOPED_TRACE(length);
    // Adding the 29 bytes of signature and NUL would wrap these lengths to 28, 0 and 18, sizes
    // that look acceptable. The length is therefore compared with the limit before the sum is
    // made.
    params.xmp_length = length;
    EXPECT_FALSE(Compress(&params, &jpeg));
  }
}

TEST(JpegMemDeathTest, BrokenArgumentsAreFatal) {
  const std::vector<uint8_t> image = SolidImage(2, 2, 4, {1, 2, 3, 4});
  CompressParams params;
  params.srcdata = image.data();
  params.width = 2;
  params.height = 2;
  // One byte short of the 2 * 4 = 8 that a row needs.
  params.stride = 7;
  params.format = kFormatRgba;
  std::string jpeg;
  EXPECT_DEATH(Compress(&params, &jpeg), "Incompatible input stride 7 vs 8");
  params.stride = 8;
  // Two bytes per pixel need only 4 bytes a row, so the stride check passes and the component
  // count is what fails.
  params.format = 2;
  EXPECT_DEATH(Compress(&params, &jpeg), " Invalid components value 2");
  params.format = kFormatRgba;
  EXPECT_DEATH(Compress(&params, nullptr), "Check failed: output != nullptr ");
  // The source check comes before the output check in Compress, so the null output had to be
  // tested while the source was still set.
  params.srcdata = nullptr;
  EXPECT_DEATH(Compress(&params, &jpeg), "Check failed: params->srcdata != nullptr ");
}

}  // namespace
}  // namespace jpeg_mem
