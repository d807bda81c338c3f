// The bitmap: geometry, pixel access, pixel types, conversions and the
// object records, with the 16-bit layouts checked against Pillow's raw
// decoders.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vision/ebs/ebs_arrays.h"
#include "vision/egr/egr_graphics.h"
#include "vision/egr/egr_library.h"
#include "vision/egr/egr_test_tools.h"
#include "vision/egr/testing/egr_recording_graphics.h"
#include "vision/esm/esm_test_files.h"

namespace {

class EgrBitmapTest : public testing::Test {
 protected:
  // gtest builds a fresh fixture for each test, so egr_init runs once per test and many times in
  // one process; it has to stay repeatable.
  void SetUp() override { egr_init(); }
};

TEST_F(EgrBitmapTest, RowsArePaddedToTheAlignment) {
  // The stride is the row's bytes rounded up to a multiple of 2^alignExp. Ten mask pixels need 2
  // bytes and become 4 at exponent 2, three 16-bit pixels need 6 and become 8, and 33 mask pixels
  // need 5 and stay 5 at exponent 0. A width of 0 gives stride 0 whatever the alignment.
  const struct {
    egr_PixelType type;
    int32 width, height, alignExp, stride;
  } cases[] = {
      {egr_BIT_MASK, 10, 2, 2, 4}, {egr_BYTE_GRAY, 5, 3, 2, 8},     {egr_BYTE_GRAY, 5, 3, 0, 5},
      {egr_LONG_RGB, 3, 1, 0, 12}, {egr_SHORT_565_RGB, 3, 2, 2, 8}, {egr_BIT_MASK, 33, 1, 0, 5},
      {egr_LONG_ARGB, 0, 4, 2, 0},
  };
  for (const auto& c : cases) {
    egr_Bitmap bitmap;
    bitmap.allocate(c.type, c.width, c.height, c.alignExp);
    EXPECT_EQ(bitmap.rowStride(), c.stride) << c.width << " " << c.alignExp;
    EXPECT_EQ(bitmap.size(), c.stride * c.height);
    EXPECT_EQ(bitmap.clipXMaxE, c.width);
    EXPECT_EQ(bitmap.clipYMaxE, c.height);
  }
  // Before any allocation the type already reads egr_LONG_RGB while the depth is still 0, so the
  // two fields do not agree until storage has been set up.
  egr_Bitmap empty;
  EXPECT_EQ(empty.pixelTypeE, egr_LONG_RGB);
  EXPECT_EQ(empty.alignExpE, 2);
  EXPECT_EQ(empty.bitsPerPixelE, 0);
}

TEST_F(EgrBitmapTest, NewStorageIsZeroAndKeptStorageKeepsItsBytes) {
  egr_Bitmap bitmap;
  bitmap.allocate(egr_BYTE_GRAY, 7, 3, 2);
  // The loop runs over size(), 24 bytes for a stride of 8, so the padding byte of each row must be
  // zero as well.
  for (int32 i = 0; i < bitmap.size(); ++i) EXPECT_EQ(bitmap[i], 0) << i;
  bitmap.setPixel(1, 0, 9);
  bitmap.allocate(egr_BYTE_GRAY, 4, 2, 2);  // smaller: the block stays
  // The stride shrinks from 8 to 4, but pixel (1, 0) is byte 1 under both, so the 9 shows that the
  // block was neither cleared nor replaced.
  EXPECT_EQ(bitmap.getPixel(1, 0), 9u);

  uint8 caller[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  bitmap.attach(caller, egr_BYTE_GRAY, 4, 2, 2);
  // With a stride of 4, pixel (3, 1) is byte 1 * 4 + 3 = 7 of the caller's array, which holds 8.
  EXPECT_EQ(bitmap.getPixel(3, 1), 8u);
  bitmap.setPixel(0, 0, 42);
  EXPECT_EQ(caller[0], 42);
  bitmap.allocate(egr_BYTE_GRAY, 4, 2, 2);  // leaves the caller's memory
  bitmap.setPixel(0, 0, 7);
  // The geometry requested equals the attached one, so an allocate that merely compared sizes
  // would keep the attached block and the 7 would land in the caller's array.
  EXPECT_EQ(caller[0], 42);
  EXPECT_EQ(bitmap.getPixel(0, 0), 7u);
}

TEST_F(EgrBitmapTest, HostileGeometriesAreRefused) {
  egr_Bitmap bitmap;
  // 65536 * 65536 pixels of 4 bytes are 2^34 bytes. The pixel count alone wraps to 0 in 32 bits,
  // so the size must be computed wider than int32 to be refused.
  EXPECT_NE(ebs_errorText([&] { bitmap.allocate(egr_LONG_RGB, 65536, 65536, 2); }), "");
  EXPECT_NE(ebs_errorText([&] { bitmap.allocate(egr_BYTE_GRAY, -1, 3, 2); }), "");
  EXPECT_NE(ebs_errorText([&] { bitmap.allocate(egr_BYTE_GRAY, 1, 1, 40); }), "");
  // An empty array whose row stride does not fit an int32.
  EXPECT_NE(ebs_errorText([&] { bitmap.allocate(egr_LONG_ARGB, 0x4F000002, 0, 2); }), "");
  EXPECT_EQ(ebs_errorText([&] { bitmap.allocate(static_cast<egr_PixelType>(6), 2, 3, 2); }),
            "ert_Error ebs_String egr_string( egr_PixelType pixelTypeA ): invalid type number '6'");
  EXPECT_EQ(bitmap.widthE, 2);  // stored before the type is checked
}

TEST_F(EgrBitmapTest, PixelsAreReadAndWrittenByType) {
  egr_Bitmap mask;
  mask.allocate(egr_BIT_MASK, 10, 1, 2);
  // Any non-zero value sets a mask bit, here 5. Bits run from the top of each byte: pixel 0 is
  // 0x80 of byte 0, and pixel 9 is the second bit of byte 1, 0x40.
  mask.setPixel(0, 0, 5);
  mask.setPixel(9, 0, 1);
  EXPECT_EQ(mask[0], 0x80);
  EXPECT_EQ(mask[1], 0x40);
  mask.setPixel(0, 0, 0);
  EXPECT_EQ(mask[0], 0);
  // Clearing a pixel must touch its own bit only, so pixel 9 is still set.
  EXPECT_EQ(mask.getPixel(9, 0), 1u);

  egr_Bitmap words;
  words.allocate(egr_SHORT_565_RGB, 2, 1, 2);
  words.setPixel(1, 0, 0x1F800);  // the low 16 bits are kept
  // 16-bit pixels are read back sign-extended: the stored 0xF800 returns as 0xFFFFF800, which is
  // 4294965248. Callers that compare 16-bit values mask them with 0xFFFF first. The two bytes lie
  // low byte first.
  EXPECT_EQ(words.getPixel(1, 0), 4294965248u);
  EXPECT_EQ(words[2], 0x00);
  EXPECT_EQ(words[3], 0xF8);
}

TEST_F(EgrBitmapTest, PixelTypeNamesAreExact) {
  EXPECT_EQ(egr_string(egr_SHORT_555_RGB), "egr_SHORT_555_RGB");
  EXPECT_EQ(egr_pixelType("egr_LONG_ARGB"), egr_LONG_ARGB);
  // The lookup is case-sensitive and throws on an unknown name instead of falling back to a
  // default type.
  EXPECT_EQ(ebs_errorText([] { egr_pixelType("egr_byte_gray"); }),
            "ert_Error egr_PixelType egr_pixelType( const ebs_String& stringA ): invalid string "
            "'egr_byte_gray'");
  EXPECT_EQ(egr_bitsPerPixel(egr_SHORT_555_RGB), 16);
}

TEST_F(EgrBitmapTest, ChannelsComposeAndDecompose) {
  // A channel sum of 384 gives 0 and a sum of 385 gives 1. An average cut to an integer would be
  // 128 for both, so these two cases pin the threshold to the untruncated sum.
  EXPECT_EQ(egr_compose(egr_BIT_MASK, 128, 128, 128, 0), 0u);
  EXPECT_EQ(egr_compose(egr_BIT_MASK, 129, 128, 128, 0), 1u);
  // Grey is the plain average of the channels, cut to an integer: (255 + 0 + 1) / 3 = 85.
  EXPECT_EQ(egr_compose(egr_BYTE_GRAY, 255, 0, 1, 0), 85u);
  EXPECT_EQ(egr_compose(egr_SHORT_565_RGB, 255, 255, 255, 0), 0xFFFFu);
  EXPECT_EQ(egr_compose(egr_LONG_ARGB, 1, 2, 3, 4), 0x04010203u);
  // An unknown type composes to 0 without an error, whereas egr_decompose throws for one, as the
  // end of this test checks.
  EXPECT_EQ(egr_compose(static_cast<egr_PixelType>(9), 1, 2, 3, 4), 0u);
  uint8 r, g, b, a;
  egr_decompose(egr_SHORT_565_RGB, 0xFFFF, r, g, b, a);
  // Fields are shifted up and their low bits left zero, so full red is 31 << 3 = 248 and full
  // green 63 << 2 = 252, not 255. A type without alpha reports 255, opaque.
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{248, 252, 248, 255}));
  egr_decompose(egr_LONG_ARGB, 0x80102030, r, g, b, a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0x10, 0x20, 0x30, 0x80}));
  EXPECT_NE(ebs_errorText([&] { egr_decompose(static_cast<egr_PixelType>(7), 0, r, g, b, a); }),
            "");
}

// 16-bit words written by this library, decoded by Pillow's raw modes: the
// top bits of Pillow's channels are our 5- and 6-bit fields.
TEST_F(EgrBitmapTest, ShortPixelsMatchPillowRawModes) {
  TestDir dir;
  const int32 w = 9, h = 4;
  egr_Bitmap colours;
  colours.allocate(egr_LONG_RGB, w, h, 0);
  // The multipliers give each channel its own pattern, so that swapped channels, rows or columns
  // show up as mismatches. Pixel (1, 0) is red 53, green 29, blue 0.
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      colours.setPixel(x, y,
                       static_cast<uint32>((x * 53 + y * 17) % 256) << 16 |
                           static_cast<uint32>((x * 29 + 100 * y) % 256) << 8 |
                           static_cast<uint32>((x * y * 61) % 256));
    }
  }
  egr_Bitmap rgb565;
  // Exponent 1 leaves the 9 * 2 = 18 byte rows unpadded. The script is told only width and height,
  // so the 20-byte rows of exponent 2 would shift each row after the first.
  rgb565.import(colours, egr_SHORT_565_RGB, 1, false);
  egr_Bitmap rgb555;
  rgb555.allocate(egr_SHORT_555_RGB, w, h, 1);
  for (int32 y = 0; y < h; ++y) {
    for (int32 x = 0; x < w; ++x) {
      const uint32 c = colours.getPixel(x, y);
      // c >> 16 and c >> 8 are passed unmasked; the comparison below holds only if egr_compose
      // uses the low eight bits of each channel. Going through egr_compose here covers that path,
      // while the 565 bitmap covers import.
      rgb555.setPixel(x, y, egr_compose(egr_SHORT_555_RGB, c >> 16, c >> 8, c, 0));
    }
  }
  const struct {
    const egr_Bitmap* bitmap;
    const char* rawMode;
    int redBits, greenBits, blueBits;
  } cases[] = {{&rgb565, "BGR;16", 5, 6, 5}, {&rgb555, "BGR;15", 5, 5, 5}};
  for (const auto& c : cases) {
    const std::string raw(reinterpret_cast<const char*>(c.bitmap->arrPtrE),
                          static_cast<size_t>(c.bitmap->size()));
    const std::string path = dir.write("words.raw", raw);
    const egr_RefPicture pil = egr_parseRefPicture(
        egr_run(std::string(EGR_REFERENCE_SCRIPT) + " unpack RGB '" + c.rawMode + "' " +
                std::to_string(w) + " " + std::to_string(h) + " " + path));
    // The loop below indexes pil.rgb by pixel, so a failed or short script run has to stop the
    // test here.
    ASSERT_EQ(pil.rgb.size(), static_cast<size_t>(w * h)) << c.rawMode;
    for (int32 i = 0; i < w * h; ++i) {
      const uint32 ours = egr_rgbOf(*c.bitmap)[i];
      const uint32 theirs = pil.rgb[i];
      const uint32 source = colours.getPixel(i % w, i / w);
      // Each check brings one channel's top bits down to the bottom. For pixel (1, 0) the red 53
      // gives 53 >> 3 = 6 on both sides. The source needs no mask for red because nothing was
      // stored above its red byte.
      EXPECT_EQ(theirs >> (24 - c.redBits) & ((1u << c.redBits) - 1), source >> (24 - c.redBits))
          << c.rawMode << " " << i;
      EXPECT_EQ(theirs >> (16 - c.greenBits) & ((1u << c.greenBits) - 1),
                (source >> 8 & 255) >> (8 - c.greenBits))
          << c.rawMode << " " << i;
      EXPECT_EQ(theirs >> (8 - c.blueBits) & ((1u << c.blueBits) - 1),
                (source & 255) >> (8 - c.blueBits))
          << c.rawMode << " " << i;
      // Our own decomposition keeps the same fields, shifted up.
      EXPECT_EQ(ours >> (24 - c.redBits), theirs >> (24 - c.redBits));
    }
  }
}

TEST_F(EgrBitmapTest, ImportConvertsByTheTable) {
  egr_Bitmap grey;
  grey.allocate(egr_BYTE_GRAY, 3, 1, 2);
  grey.setPixel(0, 0, 0);
  grey.setPixel(1, 0, 200);
  grey.setPixel(2, 0, 9);
  egr_Bitmap argb;
  argb.allocate(egr_LONG_ARGB, 2, 1, 2);
  // Alpha and colour disagree on purpose: a transparent white pixel and a partly opaque black one
  // show which of the two a conversion used.
  argb.setPixel(0, 0, 0x00FFFFFF);
  argb.setPixel(1, 0, 0x7F000000);
  // Grey to mask sets every non-zero value, so 9 becomes 1 although egr_compose would give 0 for
  // it. Grey 200 becomes 25 << 11 | 50 << 5 | 25 = 0xCE59. With alpha set, the alpha byte acts as
  // the grey value: 0x7F gives 0x7F7F7F, or 0x7BEF in 565.
  const struct {
    const egr_Bitmap* from;
    egr_PixelType to;
    bool alpha;
    std::vector<uint32> pixels;
  } cases[] = {
      {&grey, egr_BIT_MASK, false, {0, 1, 1}},
      {&grey, egr_SHORT_565_RGB, false, {0, 0xCE59, 0x0841}},
      {&grey, egr_LONG_RGB, false, {0, 0xC8C8C8, 0x090909}},
      {&argb, egr_BIT_MASK, true, {0, 1}},
      {&argb, egr_LONG_RGB, true, {0, 0x7F7F7F}},
      {&argb, egr_LONG_RGB, false, {0x00FFFFFF, 0x7F000000}},  // the alpha byte stays
      {&argb, egr_SHORT_565_RGB, true, {0, 0x7BEF}},
  };
  for (const auto& c : cases) {
    egr_Bitmap bitmap;
    const std::string error = ebs_errorText([&] { bitmap.import(*c.from, c.to, 0, c.alpha); });
    ASSERT_EQ(error, "");
    ASSERT_EQ(bitmap.pixelTypeE, c.to);
    std::vector<uint32> pixels;
    for (int32 x = 0; x < bitmap.widthE; ++x) pixels.push_back(bitmap.getPixel(x, 0) & 0xFFFFFFFFu);
    // getPixel sign-extends 16-bit pixels, so 0xCE59 arrives as 0xFFFFCE59 and must be cut back
    // before the comparison with the table.
    if (egr_bitsPerPixel(c.to) == 16) {
      for (uint32& p : pixels) p &= 0xFFFF;
    }
    EXPECT_EQ(pixels, c.pixels) << egr_string(c.to).cStr() << " alpha " << c.alpha;
  }
  egr_Bitmap bitmap;
  // Without the alpha flag there is no conversion from ARGB to a mask; the message names both
  // types, so it changes if either type name does.
  EXPECT_EQ(ebs_errorText([&] { bitmap.import(argb, egr_BIT_MASK, 2, false); }),
            "ert_NotImplementedError import( const egr_Bitmap&, egr_PixelType, int32, bool ): "
            "conversion of bitmap from type 'egr_LONG_ARGB' to 'egr_BIT_MASK' not implemented");
  EXPECT_NE(ebs_errorText([&] { bitmap.import(argb, egr_BYTE_GRAY, 2, true); }), "");
  // A change of alignment only: rows copied; grey bitmaps have no source.
  egr_Bitmap wide;
  wide.import(grey, egr_SHORT_565_RGB, 2, false);
  egr_Bitmap packed;
  packed.import(wide, egr_SHORT_565_RGB, 0, false);
  // Three 16-bit pixels take 6 bytes; the source pads them to 8, so the rows have to be copied one
  // at a time and not as a single block.
  EXPECT_EQ(packed.rowStride(), 6);
  EXPECT_EQ(packed.getPixel(1, 0) & 0xFFFF, 0xCE59u);
  // Source and target are the same object and the pixels grow from 2 to 4 bytes, so the old pixels
  // must outlive the new allocation. Grey 200 returns exactly, since 25 << 3 and 50 << 2 are both
  // 200.
  packed.import(packed, egr_LONG_RGB, 2, false);  // from itself
  EXPECT_EQ(packed.getPixel(1, 0), 0xC8C8C8u);
  EXPECT_NE(ebs_errorText([&] { packed.import(grey, egr_BYTE_GRAY, 0, false); }), "");
}

TEST_F(EgrBitmapTest, AsciiRecordListsPixelValues) {
  egr_Bitmap bitmap;
  bitmap.allocate(egr_SHORT_565_RGB, 2, 2, 2);
  bitmap.setPixel(0, 0, 0xF800);
  bitmap.setPixel(1, 1, 31);
  const std::string text = ebs_record(esm_IO_ASCII, bitmap);
  // Values are listed as getPixel returns them, so 0xF800 appears sign-extended as 4294965248.
  // Each value is followed by a space and each row by a line end.
  EXPECT_EQ(text,
            "egr_Bitmap version = 1.00 \n"
            "width =              2\n"
            "height =             2\n"
            "pixel type =         egr_SHORT_565_RGB\n"
            "alignment exponent = 2\n"
            "array =              4294965248 0 \n0 31 \n");
  // Reading back works because setPixel keeps the low 16 bits, which turns 4294965248 into 0xF800
  // again.
  EXPECT_EQ(egr_bitmapOf(esm_IO_ASCII, text), bitmap);
  // A later version is refused by the version check.
  EXPECT_NE(
      ebs_errorText([&] { egr_bitmapOf(esm_IO_ASCII, "egr_Bitmap version = 1.01\nwidth = 1\n"); })
          .find("void ebs_Version::checkNewer( const ebs_Version& versionA, ebs_ClassId classIdA ) "
                "const: in class 'egr_Bitmap' of version '1.00':\nDetected data block with higher "
                "version number '1.01'."),
      std::string::npos);
  // A bitmap without columns still ends each of its rows with a line end and
  // reads back; a record that lists no row lines at all reads as well.
  const auto noColumns = [](const char* heightA) {
    return std::string(
               "egr_Bitmap version = 1.00 \n"
               "width =              0\n"
               "height =             ") +
           heightA +
           "\n"
           "pixel type =         egr_BYTE_GRAY\n"
           "alignment exponent = 0\n"
           "array =              ";
  };
  egr_Bitmap narrow;
  narrow.allocate(egr_BYTE_GRAY, 0, 3, 0);
  // Three rows without values leave just three line ends after the array label.
  EXPECT_EQ(ebs_record(esm_IO_ASCII, narrow), noColumns("3") + "\n\n\n");
  EXPECT_EQ(egr_bitmapOf(esm_IO_ASCII, noColumns("3") + "\n\n\n"), narrow);
  // With no columns the stride is 0, so even the largest int32 height needs no pixel storage, and
  // the reader must not insist on one line per row.
  const egr_Bitmap tall = egr_bitmapOf(esm_IO_ASCII, noColumns("2147483647"));
  EXPECT_EQ(tall.height(), 2147483647);
  EXPECT_EQ(tall.width(), 0);
}

TEST_F(EgrBitmapTest, BinaryRecordKeepsThePadding) {
  egr_Bitmap bitmap;
  bitmap.allocate(egr_BYTE_GRAY, 3, 2, 2);
  // Eight bytes for 3 x 2 pixels: bytes 4 and 8 are padding, and giving them values shows that
  // they are stored too.
  for (int32 i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<uint8>(i + 1);
  const std::string bytes = ebs_record(esm_IO_BINARY, bitmap);
  // The fields are version 1.00 as 100, width, height, pixel type and alignment exponent, each a
  // little-endian 32-bit number, followed by the whole array.
  EXPECT_EQ(bytes, le32(100) + le32(3) + le32(2) + le32(1) + le32(2) +
                       std::string("\1\2\3\4\5\6\7\x08", 8));
  EXPECT_EQ(egr_bitmapOf(esm_IO_BINARY, bytes), bitmap);
  // Sizes that the data cannot hold fail before anything is allocated.
  for (const std::string& damaged : {le32(100) + le32(70000) + le32(70000) + le32(4) + le32(2),
                                     le32(100) + le32(-3) + le32(2) + le32(1) + le32(2),
                                     le32(100) + le32(3) + le32(2) + le32(1) + le32(2) + "\1\2"}) {
    EXPECT_NE(ebs_errorText([&] { egr_bitmapOf(esm_IO_BINARY, damaged); }), "");
  }
}

// Records whose header implies a pixel array far beyond what they hold, or a
// row stride beyond an int32, fail before anything is allocated.
TEST_F(EgrBitmapTest, RecordsAreSizedByTheirRowStride) {
  const auto asciiHeader = [](int32 widthA, int32 heightA, const char* typeA, int32 expA) {
    return "egr_Bitmap version = 1.00 \nwidth =              " + std::to_string(widthA) +
           "\nheight =             " + std::to_string(heightA) + "\npixel type =         " + typeA +
           "\nalignment exponent = " + std::to_string(expA) + "\narray =              ";
  };
  // One mask pixel per row at exponent 16 makes a stride of 65536 and an array of 65536 * 32767 =
  // 2147418112 bytes. That still fits an int32, so only a comparison with the 65534 bytes of row
  // text can refuse it.
  std::string tallMask = asciiHeader(1, 32767, "egr_BIT_MASK", 16);
  for (int32 y = 0; y < 32767; ++y) tallMask += "0\n";
  // The height is 0, so the array would be empty, but a row of 0x4F000002 pixels of 4 bytes is
  // beyond an int32. The check has to look at the stride as well as the total.
  const std::string wideEmpty = le32(100) + le32(0x4F000002) + le32(0) + le32(5) + le32(2);
  const struct {
    esm_IOType type;
    std::string record;
    std::string error;
  } cases[] = {
      {esm_IO_ASCII, tallMask, "1 x 32767 pixels exceed the data left"},
      {esm_IO_BINARY, wideEmpty + std::string(16, '\0'),
       "1325400066 x 0 pixels of 32 bits exceed the largest pixel array"},
      {esm_IO_ASCII, asciiHeader(2000000000, 0, "egr_LONG_RGB", 2),
       "2000000000 x 0 pixels of 32 bits exceed the largest pixel array"},
  };
  for (const auto& c : cases) {
    egr_Bitmap bitmap;
    // A known width of 3 is set first so that the check at the end of the loop can tell whether a
    // failed read touched the bitmap.
    bitmap.allocate(egr_BYTE_GRAY, 3, 1, 2);
    const std::string text = ebs_errorText([&] { ebs_readRecord(c.type, c.record, bitmap); });
    EXPECT_NE(text.find("esm_InStream& egr_Bitmap::read( esm_InStream& inA ): " + c.error),
              std::string::npos)
        << text;
    EXPECT_EQ(bitmap.widthE, 3);  // nothing allocated
  }
  // Records of default alignment keep their limits: 32-bit pixels of two
  // text bytes each read, and so does a wide row of exponent 16.
  std::string zeros = asciiHeader(3, 2, "egr_LONG_ARGB", 2) + "0 0 0 \n0 0 0 \n";
  // Fourteen bytes of row text fill a 24-byte array, so the size check must not demand one record
  // byte per array byte.
  EXPECT_EQ(egr_bitmapOf(esm_IO_ASCII, zeros).size(), 24);
  std::string wideRow = asciiHeader(20000, 1, "egr_BYTE_GRAY", 16);
  for (int32 x = 0; x < 20000; ++x) wideRow += "7 ";
  // A row of 20000 bytes rounds up to 65536 at exponent 16, more than the 40000 bytes of text that
  // describe it, and must still be accepted.
  EXPECT_EQ(egr_bitmapOf(esm_IO_ASCII, wideRow).rowStrideE, 65536);
}

TEST_F(EgrBitmapTest, BitmapObjectsAreCreatedAndStoredAsObjects) {
  ebs_ObjectPtr object;
  object.create(ebs_classId("egr_BitmapObj"));
  auto& bitmap = dynamic_cast<egr_BitmapObj&>(*object);
  bitmap.allocate(egr_BYTE_GRAY, 3, 2, 2);
  bitmap.setPixel(2, 1, 77);
  // The plain bitmap class has an id but cannot be created from it; only the object class made
  // above can. The delete matters just if the call wrongly returns an object.
  EXPECT_EQ(
      ebs_errorText([] { delete egr_create(0x2001); }),
      "ert_Error ebs_Object* egr_create( uint32 classIdA ): creation of class 'egr_Bitmap' is "
      "disabled or not implemented");
  const std::string ascii = ebs_record(esm_IO_ASCII, bitmap);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // object's class name comes before the plain bitmap record.
  EXPECT_EQ(ascii.rfind("egr_BitmapObj egr_Bitmap version = 1.00 \n", 0), 0u) << ascii;
  const std::string pgm = ebs_record(esm_IO_PGM, bitmap);
  // PGM rows carry no padding: six pixel bytes, the last being 77, 'M'. The explicit length of 19
  // is needed because the text holds zero bytes.
  EXPECT_EQ(pgm, std::string("P5\n#\n3 2\n255\n\0\0\0\0\0M", 19));
  egr_BitmapObj back;
  ebs_readRecord(esm_IO_ASCII, ascii, back);
  // The cast selects the comparison against a general object rather than the one between plain
  // bitmaps.
  EXPECT_TRUE(back == static_cast<const ebs_Object&>(bitmap));
  ebs_readRecord(esm_IO_BINARY, ebs_record(esm_IO_BINARY, bitmap), back);
  EXPECT_TRUE(back == static_cast<const ebs_Object&>(bitmap));
  EXPECT_EQ(ebs_errorText([&] { ebs_record(esm_IO_BINARY_2, bitmap); }),
            "esm_Error egr_Bitmap::write( esm_OutStream& outA ) const: unsupported io type");
  EXPECT_EQ(ebs_errorText([&] { back = ebs_FloatArr(); }),
            "ert_Error ebs_Object& egr_BitmapObj::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_FloatArr&' into 'egr_BitmapObj&'");
}

TEST_F(EgrBitmapTest, GraphicsPointersTakeOnlySurfaces) {
  egr_GraphicsPtr graphics;
  ebs_ObjectPtr surface(new egr_RecordingGraphics);
  // The object is used after this unref, so the pointer must hold a reference of its own; the call
  // gives up the one held since construction.
  surface->unref();
  graphics = surface;
  EXPECT_EQ(graphics.get(), surface.get());
  // An empty pointer is accepted and clears the target, unlike an object of the wrong class, which
  // throws below.
  graphics = ebs_ObjectPtr();
  EXPECT_EQ(graphics.get(), nullptr);
  ebs_ObjectPtr text(new ebs_FloatArr);
  text->unref();
  EXPECT_EQ(ebs_errorText([&] { graphics = text; }),
            "ert_Error egr_GraphicsPtr& egr_GraphicsPtr::operator=( const ebs_ObjectPtr& "
            "objectPtrA ): cannot convert class 'ebs_FloatArr*' to 'egr_Graphics*'");
  EXPECT_EQ(ebs_errorText([] { delete egr_create(0x2005); }),
            "ert_Error ebs_Object* egr_create( uint32 classIdA ): creation of class 'egr_Graphics' "
            "is disabled or not implemented");
}

}  // namespace
