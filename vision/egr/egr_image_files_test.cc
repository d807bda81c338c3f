// BMP, PGM, PPM and TIFF files of bitmaps: sizes and layouts written out by
// hand, our files read by netpbm's pamfile, libtiff's tiffdump, ImageMagick's
// identify and Pillow, files of Pillow and tiffcp read by ours, the io-type
// dispatch, and damaged headers that must fail cleanly.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vision/egr/egr_library.h"
#include "vision/egr/egr_test_tools.h"
#include "vision/esm/esm_error.h"
#include "vision/esm/esm_file_stream.h"
#include "vision/esm/esm_test_files.h"

namespace {

// Each test gets its own object of this class, and with it its own dir_ for the files it writes.
// The helpers serve two kinds of check: a pattern() bitmap is written and its bytes compared or
// read back, or a file that was patched or made by another program is read and compared with known
// pixels.
class EgrImageFilesTest : public testing::Test {
 protected:
  // Called before each test, so a test can run alone or in any order.
  void SetUp() override { egr_init(); }

  // Fills a bitmap with values that depend on both coordinates, so that swapped rows or columns
  // show up in a comparison. Pixel (1, 0) starts from 41 + 5 = 46 and pixel (0, 1) from 97 + 5 =
  // 102. A width or height of 0 sets no pixel and gives an empty bitmap, which the test of empty
  // pictures uses.
  static egr_Bitmap pattern(egr_PixelType typeA, int32 widthA, int32 heightA) {
    egr_Bitmap bitmap;
    bitmap.allocate(typeA, widthA, heightA, 2);
    for (int32 y = 0; y < heightA; ++y) {
      for (int32 x = 0; x < widthA; ++x) {
        const uint32 v = static_cast<uint32>(x * 41 + y * 97 + 5);
        // Grey keeps the low 8 bits: pixel (6, 4) has 246 + 388 + 5 = 639 and becomes 127. The
        // colour product wraps modulo 2^32, which is well defined for unsigned numbers, and the
        // mask keeps 24 bits: the first pixel, 5, becomes 0x156075. The top byte is 0 for
        // egr_LONG_ARGB as well.
        bitmap.setPixel(x, y, typeA == egr_BYTE_GRAY ? v & 255 : (v * 2654435761u) & 0xFFFFFF);
      }
    }
    return bitmap;
  }

  // Decodes the file in a separate process and parses what the script prints, so the expected
  // pixels never pass through our own readers.
  egr_RefPicture pillow(const std::string& pathA) {
    return egr_parseRefPicture(egr_run(std::string(EGR_REFERENCE_SCRIPT) + " read " + pathA));
  }

  // A picture file of testdata/ (made by its make_fixtures.sh).
  static std::string fixture(const std::string& nameA) {
    return std::string(EGR_TESTDATA_DIR) + "/" + nameA;
  }

  // Reads the file into a bitmap that holds other pixels before, as a reused
  // bitmap does.
  static void readInto(const std::string& pathA, egr_Bitmap& bitmapA) {
    // No format is named here: the stream finds the io type and read() chooses the format from it,
    // so detection is tested together with the reader.
    esm_InFStream in(pathA.c_str(), esm_IO_DETECT);
    bitmapA.read(in);
  }

  TestDir dir_;
};

// The sizes are sums of the parts of each layout. A grey BMP of one pixel has 14 + 40 header
// bytes, 256 palette entries of 4 bytes and a row padded to 4 bytes, 1082 in all. Colour rows are
// padded too: 3 bytes become 4 and give 58, 6 become 8 and give 62.
TEST_F(EgrImageFilesTest, WrittenFilesHaveTheirSizes) {
  const struct {
    esm_IOType type;
    egr_PixelType pixels;
    int32 width, height;
    size_t size;
  } cases[] = {
      {esm_IO_BMP, egr_BYTE_GRAY, 1, 1, 1082}, {esm_IO_BMP, egr_LONG_RGB, 1, 1, 58},
      {esm_IO_BMP, egr_LONG_RGB, 2, 1, 62},    {esm_IO_TIFF, egr_BYTE_GRAY, 2, 2, 126},
      {esm_IO_TIFF, egr_LONG_RGB, 1, 1, 143},  {esm_IO_PGM, egr_BYTE_GRAY, 3, 2, 19},
      {esm_IO_PPM, egr_LONG_RGB, 3, 2, 31},
  };
  for (const auto& c : cases) {
    const std::string file = egr_fileOf(c.type, pattern(c.pixels, c.width, c.height));
    EXPECT_EQ(file.size(), c.size) << c.type << " " << c.width << "x" << c.height;
  }
  // The grey directory starts at 8 and has a count of 2 bytes, nine entries of 12 bytes and a
  // next-directory offset of 4 bytes. The pixels therefore start at 122, and four of them end the
  // file at 126. The expected string needs its explicit length because it contains zero bytes.
  const std::string tiff = egr_fileOf(esm_IO_TIFF, pattern(egr_BYTE_GRAY, 2, 2));
  EXPECT_EQ(tiff.substr(0, 10), std::string("II*\0\x08\0\0\0\x09\0", 10));
  // The ninth entry holds the size of the whole file, so a change to the layout that moves the end
  // must change this value too.
  EXPECT_EQ(tiff.substr(10 + 8 * 12, 12),
            le16(37502) + le16(4) + le32(1) + le32(126));  // the end-of-data tag
  // Three 16-bit depths take 6 bytes and do not fit the 4-byte value field of an entry, so they
  // lie behind the pixels. Ten entries put the pixels at 134, the single pixel ends at 137, and
  // the depths end the file at 143.
  const std::string colour = egr_fileOf(esm_IO_TIFF, pattern(egr_LONG_RGB, 1, 1));
  EXPECT_EQ(colour.substr(137), le16(8) + le16(8) + le16(8));
  EXPECT_EQ(egr_fileOf(esm_IO_PGM, pattern(egr_BYTE_GRAY, 3, 2)).substr(0, 13),
            "P5\n#\n3 2\n255\n");
  // Bytes 2 to 5 hold the file size and bytes 10 to 13 the offset of the pixels, which is 14 + 40
  // = 54 because a colour file has no palette.
  const std::string bmp = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 1, 1));
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp.substr(2, 4), le32(58));
  EXPECT_EQ(bmp.substr(10, 4), le32(54));
}

TEST_F(EgrImageFilesTest, OurFilesReadBackAndWithTheReferenceTools) {
  const struct {
    esm_IOType type;
    const char* name;
    egr_PixelType pixels;
    const char* pillowMode;
  } cases[] = {
      {esm_IO_BMP, "grey.bmp", egr_BYTE_GRAY, "L"},
      {esm_IO_BMP, "colour.bmp", egr_LONG_RGB, "RGB"},
      {esm_IO_TIFF, "grey.tif", egr_BYTE_GRAY, "L"},
      {esm_IO_TIFF, "colour.tif", egr_LONG_RGB, "RGB"},
      {esm_IO_PGM, "grey.pgm", egr_BYTE_GRAY, "L"},
      {esm_IO_PPM, "colour.ppm", egr_LONG_RGB, "RGB"},
  };
  for (const auto& c : cases) {
    const egr_Bitmap bitmap = pattern(c.pixels, 7, 5);
    const std::string file = egr_fileOf(c.type, bitmap);
    // A mistake made alike in our writer and our reader would cancel out here; the checks with
    // Pillow and ImageMagick that follow do not share our code.
    EXPECT_EQ(egr_bitmapOf(c.type, file), bitmap) << c.name;
    const std::string path = dir_.write(c.name, file);
    const egr_RefPicture theirs = pillow(path);
    EXPECT_EQ(theirs.mode, c.pillowMode) << c.name;
    EXPECT_EQ(theirs.rgb, egr_rgbOf(bitmap)) << c.name;
    const std::string format = egr_run("identify -format '%m %w %h' " + path + " 2>/dev/null");
    // The expected format name is the file extension in capitals, so grey.bmp gives BMP. TIF needs
    // the extra letter because ImageMagick reports TIFF.
    std::string extension = std::string(c.name).substr(std::string(c.name).find('.') + 1);
    for (char& letter : extension) letter = static_cast<char>(toupper(letter));
    if (extension == "TIF") extension = "TIFF";
    // Only the start of the format name is compared, so a variant such as BMP3 passes as well. The
    // size is taken from the first space on.
    EXPECT_EQ(format.substr(0, extension.size()), extension) << c.name << ": " << format;
    EXPECT_EQ(format.substr(format.find(' ')), " 7 5") << c.name << ": " << format;
  }
  // These checks read files that the loop above left in dir_, so they must stay after it and use
  // its names and its size of 7 by 5.
  EXPECT_NE(egr_run("pamfile " + dir_.path() + "/grey.pgm").find("PGM raw, 7 by 5  maxval 255"),
            std::string::npos);
  EXPECT_NE(egr_run("pamfile " + dir_.path() + "/colour.ppm").find("PPM raw, 7 by 5  maxval 255"),
            std::string::npos);
  // With 7 by 5 grey pixels the strip starts at 122 and the file ends at 122 + 35 = 157.
  const std::string dump = egr_run("tiffdump " + dir_.path() + "/grey.tif");
  EXPECT_NE(dump.find("Directory 0: offset 8 (0x8) next 0 (0)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("37502 (0x927e) LONG (4) 1<157>"), std::string::npos) << dump;
  EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 1<122>"), std::string::npos) << dump;
  const std::string colourDump = egr_run("tiffdump " + dir_.path() + "/colour.tif");
  EXPECT_NE(colourDump.find("BitsPerSample (258) SHORT (3) 3<8 8 8>"), std::string::npos)
      << colourDump;
  EXPECT_NE(colourDump.find("SamplesPerPixel (277) SHORT (3) 1<3>"), std::string::npos);
  // The colour pixels start at 134 and take 7 * 5 * 3 = 105 bytes; the 6 bytes of depths behind
  // them end the file at 245.
  EXPECT_NE(colourDump.find("37502 (0x927e) LONG (4) 1<245>"), std::string::npos);
}

// The expected type shows how the reader chooses: grey pictures stay egr_BYTE_GRAY, while the
// 1-bit, palette and RGB pictures become egr_LONG_RGB.
TEST_F(EgrImageFilesTest, PillowPicturesAreRead) {
  const struct {
    const char* kind;
    egr_PixelType type;
    const char* extension;
  } cases[] = {{"1", egr_LONG_RGB, ".bmp"},   {"L", egr_BYTE_GRAY, ".bmp"},
               {"RGB", egr_LONG_RGB, ".bmp"}, {"P", egr_LONG_RGB, ".tif"},
               {"L", egr_BYTE_GRAY, ".tif"},  {"RGB", egr_LONG_RGB, ".tif"}};
  for (const auto& c : cases) {
    const std::string path = dir_.path() + "/pillow_" + c.kind + c.extension;
    // One run of the script both writes the picture to path and prints its pixels, so it must come
    // before the stream is opened.
    const egr_RefPicture theirs = egr_parseRefPicture(
        egr_run(std::string(EGR_REFERENCE_SCRIPT) + " make " + c.kind + " " + path));
    esm_InFStream in(path.c_str(), esm_IO_DETECT);
    egr_Bitmap ours;
    ours.read(in);
    // The type needs its own check, because a grey picture stored as egr_LONG_RGB could give the
    // same RGB values.
    EXPECT_EQ(ours.pixelTypeE, c.type) << c.kind << c.extension;
    EXPECT_EQ(ours.widthE, theirs.width) << c.kind;
    EXPECT_EQ(egr_rgbOf(ours), theirs.rgb) << c.kind << c.extension;
  }
}

// The height of 7 makes the last strip shorter than the others: two rows per strip give 2, 2, 2
// and 1, three give 3, 3 and 1. The option -B writes big-endian numbers, so the reader must take
// the byte order from the file.
TEST_F(EgrImageFilesTest, TiffcpStripsAndBigEndianFilesAreRead) {
  const struct {
    egr_PixelType pixels;
    const char* options;
  } cases[] = {
      {egr_BYTE_GRAY, "-c none -r 2"},
      {egr_LONG_RGB, "-c none -r 1"},
      {egr_BYTE_GRAY, "-B -c none"},
      {egr_LONG_RGB, "-B -c none -r 3"},
  };
  for (const auto& c : cases) {
    const egr_Bitmap bitmap = pattern(c.pixels, 6, 7);
    const std::string ours = dir_.write("ours.tif", egr_fileOf(esm_IO_TIFF, bitmap));
    const std::string theirs = dir_.path() + "/theirs.tif";
    // Both names are reused by each case. Without the removal, a tiffcp that failed would leave
    // the previous case's output to be read in its place.
    egr_run(std::string("rm -f ") + theirs + "; tiffcp " + c.options + " " + ours + " " + theirs);
    esm_InFStream in(theirs.c_str(), esm_IO_DETECT);
    // Stops here when detection fails, since read() would then choose another format and hide the
    // cause.
    ASSERT_EQ(in.ioTypeE, esm_IO_TIFF) << c.options;
    egr_Bitmap back;
    back.read(in);
    EXPECT_EQ(back, bitmap) << c.options;
  }
}

// Files of the common writers in layouts beyond the baseline ones: tiles,
// separate colour planes, one strip of 2^32 - 1 rows, palettes of only the
// colours used, and palettes that end at the pixel data offset before the
// count the header gives. Each reads as Pillow decodes it, whatever the bitmap
// held before.
TEST_F(EgrImageFilesTest, IndependentWritersLayoutsReadAsPillowDecodesThem) {
  const struct {
    const char* name;
    egr_PixelType type;
  } cases[] = {
      {"tiled_grey.tif", egr_BYTE_GRAY},          {"tiled_rgb.tif", egr_LONG_RGB},
      {"planar_rgb.tif", egr_LONG_RGB},           {"planar_tiled_rgb.tif", egr_LONG_RGB},
      {"planar_two.tif", egr_LONG_RGB},           {"rows_whole.tif", egr_BYTE_GRAY},
      {"pillow_palette4.bmp", egr_LONG_RGB},      {"pillow_grey_palette3.bmp", egr_LONG_RGB},
      {"short_palette8_used0.bmp", egr_LONG_RGB}, {"short_palette8_used256.bmp", egr_LONG_RGB},
      {"short_palette4.bmp", egr_LONG_RGB},
  };
  for (const auto& c : cases) {
    const egr_RefPicture theirs = pillow(fixture(c.name));
    ASSERT_GT(theirs.width, 0) << c.name;
    // The bitmap has the right size beforehand but holds other pixels, once as grey and once as
    // colour. A reader that keeps the old type or leaves some pixels unwritten therefore fails in
    // at least one round.
    for (const egr_PixelType before : {egr_BYTE_GRAY, egr_LONG_RGB}) {
      egr_Bitmap ours = pattern(before, theirs.width, theirs.height);
      WarningCapture warnings;
      // ebs_errorText turns an exception into text, so one unreadable file is reported by name and
      // the loop goes on with the next.
      EXPECT_EQ(ebs_errorText([&] { readInto(fixture(c.name), ours); }), "") << c.name;
      EXPECT_EQ(WarningCapture::texts(), std::vector<std::string>{}) << c.name;
      EXPECT_EQ(ours.pixelTypeE, c.type) << c.name;
      EXPECT_EQ(ours.widthE, theirs.width) << c.name;
      EXPECT_EQ(ours.heightE, theirs.height) << c.name;
      EXPECT_EQ(egr_rgbOf(ours), theirs.rgb) << c.name;
    }
  }
  // The two pixels are also checked against literal values, independent of Pillow. Their red bytes
  // are 0A and 28, the green 14 and 32, the blue 1E and 3C, so planes joined in the wrong order
  // would show.
  egr_Bitmap two;
  readInto(fixture("planar_two.tif"), two);
  EXPECT_EQ(egr_rgbOf(two), (std::vector<uint32>{0x0A141E, 0x28323C}));
}

// Depths the BMP reader does not decode keep their warning and give zero
// pixels of the header's size, not the pixels the bitmap held before.
TEST_F(EgrImageFilesTest, UnreadBmpDepthsGiveZeroPixels) {
  const struct {
    const char* name;
    int32 width, height, depth;
  } cases[] = {{"depth2.bmp", 5, 2, 2}, {"depth16.bmp", 3, 2, 16}, {"pillow_rgba32.bmp", 6, 3, 32}};
  for (const auto& c : cases) {
    // The bitmap already has the header's size, so the size checks alone could pass without any
    // work by the reader; the zero pixels prove that the old contents were replaced.
    egr_Bitmap bitmap = pattern(egr_LONG_RGB, c.width, c.height);
    WarningCapture warnings;
    readInto(fixture(c.name), bitmap);
    // The whole list is compared, so a second warning fails the test just as a missing one does.
    EXPECT_EQ(WarningCapture::texts(),
              std::vector<std::string>{"esm_InStream& egr_Bmp::read24Bit( esm_InStream& inA, "
                                       "egr_Bitmap& bitmapA ): wrong color depth (" +
                                       std::to_string(c.depth) + ")"});
    EXPECT_EQ(bitmap.widthE, c.width) << c.name;
    EXPECT_EQ(bitmap.heightE, c.height) << c.name;
    EXPECT_EQ(egr_rgbOf(bitmap), std::vector<uint32>(c.width * c.height, 0)) << c.name;
  }
}

TEST_F(EgrImageFilesTest, BmpReaderWarnsAboutHeaders) {
  std::string grey = egr_fileOf(esm_IO_BMP, pattern(egr_BYTE_GRAY, 3, 2));
  std::string colouredPalette = grey;
  // A palette entry is stored as blue, green, red and a spare byte. Byte 54 + 28 + 2 = 84 is the
  // red of entry 7, and this one difference makes the reader choose egr_LONG_RGB instead of
  // egr_BYTE_GRAY.
  colouredPalette[54 + 4 * 7 + 2] = 1;  // entry 7 is no longer grey
  std::string wrongHeader = grey;
  // The size of the info header stands at byte 14, right behind the 14-byte file header.
  wrongHeader.replace(14, 4, le32(124));
  std::string deep = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 2, 2));
  // Byte 28 holds the bits per pixel; the rest of the header still describes a 2 by 2 picture.
  deep.replace(28, 2, le16(32));
  deep += std::string(16, '\x55');  // rows of a 32-bit file
  const struct {
    std::string file;
    egr_PixelType type;
    std::string warning;
  } cases[] = {
      {grey, egr_BYTE_GRAY, ""},
      {colouredPalette, egr_LONG_RGB, ""},
      {wrongHeader, egr_LONG_ARGB,
       "void egr_Bmp::read( esm_InStream& inA, egr_Bitmap& bitmapA ): wrong size of info header "
       "(124 != 40)"},
      {deep, egr_LONG_RGB,
       "esm_InStream& egr_Bmp::read24Bit( esm_InStream& inA, egr_Bitmap& bitmapA ): wrong color "
       "depth (32)"},
  };
  for (const auto& c : cases) {
    WarningCapture warnings;
    egr_Bitmap bitmap;
    // egr_LONG_ARGB marks an untouched bitmap. The case with the wrong info header expects it
    // unchanged, which shows that the reader gives up after the warning without allocating.
    bitmap.allocate(egr_LONG_ARGB, 1, 1, 2);
    ebs_readRecord(esm_IO_BMP, c.file, bitmap);
    EXPECT_EQ(bitmap.pixelTypeE, c.type) << c.warning;
    EXPECT_EQ(WarningCapture::texts(),
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // Only the 32-bit case meets both conditions: the recoloured palette is also egr_LONG_RGB but
    // warns of nothing.
    if (c.type == egr_LONG_RGB && !c.warning.empty()) {
      EXPECT_EQ(bitmap.widthE, 2);
      EXPECT_EQ(bitmap.getPixel(1, 1), 0u);  // allocated and zero-filled
    }
  }
}

TEST_F(EgrImageFilesTest, BmpPixelsComeFromTheDataOffset) {
  const egr_Bitmap bitmap = pattern(egr_LONG_RGB, 3, 2);
  std::string file = egr_fileOf(esm_IO_BMP, bitmap);
  file.insert(54, std::string(10, '\x77'));  // a gap before the pixels
  // The offset moves by the length of the gap, 54 + 10 = 64. A reader that assumed pixels right
  // behind the headers would take the filler bytes as colours.
  file.replace(10, 4, le32(64));
  EXPECT_EQ(egr_bitmapOf(esm_IO_BMP, file), bitmap);
  // Rows stored top-down.
  std::string topDown = egr_fileOf(esm_IO_BMP, bitmap);
  // A negative height marks rows stored from the top down. The value -2 is written as its 32-bit
  // pattern, and the reader must still give a height of 2.
  topDown.replace(22, 4, le32(static_cast<uint32>(-2)));
  const std::string rows = topDown.substr(54);
  // Three pixels take 9 bytes, padded to 12, so the two rows change places as blocks of 12 bytes.
  // Header and row order are changed together, and the result must equal the unchanged bitmap.
  topDown.replace(54, rows.size(), rows.substr(12) + rows.substr(0, 12));
  EXPECT_EQ(egr_bitmapOf(esm_IO_BMP, topDown), bitmap);
}

// The second file has a lower-case p, a comment behind the magic number, a tab, and a line end of
// two characters, which must be skipped whole. Its maximum is 65535, yet one byte is read per
// sample. In the third file one space ends the header, and the first sample, 0x0a, is itself a
// line feed that must not be skipped as white space.
TEST_F(EgrImageFilesTest, PgmHeadersFollowTheirGrammar) {
  const struct {
    std::string file;
    int32 width;
    std::string samples;
  } cases[] = {
      {"P5\n#\n3 2\n255\n\1\2\3\4\5\6", 3, "\1\2\3\4\5\6"},
      {"p5 # comment\n 2\t1 65535\r\n\xff\x80", 2, "\xff\x80"},
      {"P5\n4 1\n255 \x0a\x0b\x0c\x0d", 4, "\x0a\x0b\x0c\x0d"},
  };
  for (const auto& c : cases) {
    const egr_Bitmap bitmap = egr_bitmapOf(esm_IO_PGM, c.file);
    ASSERT_EQ(bitmap.widthE, c.width);
    std::string samples;
    for (int32 y = 0; y < bitmap.heightE; ++y) {
      for (int32 x = 0; x < bitmap.widthE; ++x) samples += static_cast<char>(bitmap.getPixel(x, y));
    }
    EXPECT_EQ(samples, c.samples);
  }
  // The three refusals come from different places: a letter where a number is due, a PPM magic
  // number in a stream of type PGM, and a colour bitmap written to a grey format.
  EXPECT_EQ(ebs_errorText([] { egr_bitmapOf(esm_IO_PGM, "P5\n3 x2\n255\n"); }),
            "ert_NotImplementedError esm_InStream& egr_Pgm::read( esm_InStream& inA, egr_Bitmap& "
            "bitmapA ) const ): Corrupt PGM header");
  EXPECT_EQ(ebs_errorText([] { egr_bitmapOf(esm_IO_PGM, "P6\n1 1\n255\n123"); }),
            "ert_NotImplementedError esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not "
            "implemented for io type esm_IO_PGM");
  EXPECT_EQ(ebs_errorText([] { egr_fileOf(esm_IO_PGM, pattern(egr_LONG_RGB, 1, 1)); }),
            "ert_Error esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: pgm format "
            "does not support writing bitmap of pixeltype 'egr_LONG_RGB'");
}

// The files are built by patching one written grey file. Its directory entries start at 10 and
// take 12 bytes each, with the tag at +0, the type at +2, the count at +4 and the value at +8.
// Entries 0 and 1 are the width and height, 3 the compression, 4 the photometric interpretation, 5
// the strip offsets, 6 RowsPerStrip and 7 the byte counts. A change to the writer's order of
// entries would break these patches.
TEST_F(EgrImageFilesTest, TiffReaderRefusesWhatItCannotRead) {
  const std::string grey = egr_fileOf(esm_IO_TIFF, pattern(egr_BYTE_GRAY, 2, 2));
  // The value field of entry i (0-based) of the written grey directory.
  auto withValue = [&](int entryA, uint32 valueA) {
    std::string file = grey;
    file.replace(10 + 12 * entryA + 8, 4, le32(valueA));
    return file;
  };
  std::string twoDirectories = grey;
  // The field behind the nine entries, at byte 118, gives the next directory and is normally 0.
  // Here it points back to the first one at 8, the number that the message repeats.
  twoDirectories.replace(10 + 9 * 12, 4, le32(8));
  std::string swapped = grey;  // ImageWidth between photometric and strips
  swapped.replace(10 + 6 * 12, 2, le16(256));
  // The photometric entry at index 4 was read for a width of 2; a later width of 3 changes the
  // image size, so that entry no longer counts for it.
  swapped.replace(10 + 6 * 12 + 8, 4, le32(3));
  std::string noRowsPerStrip = grey;
  // An unfamiliar tag is passed over, so the reader finds no RowsPerStrip when it needs one.
  noRowsPerStrip.replace(10 + 6 * 12, 2, le16(999));
  std::string noStrips = grey;  // StripOffsets and StripByteCounts renamed
  noStrips.replace(10 + 5 * 12, 2, le16(274));
  noStrips.replace(10 + 7 * 12, 2, le16(280));
  std::string tooFewTiles = grey;  // tiles of 1 x 2 pixels, one offset
  // A 2 by 2 image needs two tiles of width 1 and height 2, but the former strip entry, renamed to
  // tile offsets, still has a count of 1.
  tooFewTiles.replace(10 + 6 * 12, 12, le16(322) + le16(4) + le32(1) + le32(1));
  tooFewTiles.replace(10 + 7 * 12, 12, le16(323) + le16(4) + le32(1) + le32(2));
  tooFewTiles.replace(10 + 5 * 12, 2, le16(324));
  tooFewTiles.replace(10 + 8 * 12, 12, le16(325) + le16(4) + le32(1) + le32(2));
  std::string zeroTiles = tooFewTiles;
  // A tile width of 0 must be caught before the number of tiles is worked out by a division.
  zeroTiles.replace(10 + 6 * 12 + 8, 4, le32(0));
  std::string fourPlanes = grey;  // PlanarConfiguration 4 in place of RowsPerStrip
  fourPlanes.replace(10 + 6 * 12, 12, le16(284) + le16(3) + le32(1) + le32(4));
  std::string twoSamples = grey;  // SamplesPerPixel 2 in place of the end-of-data tag
  twoSamples.replace(10 + 8 * 12, 12, le16(277) + le16(3) + le32(1) + le32(2));
  std::ifstream file(fixture("palette_no_colormap.tif"), std::ios::binary);
  const std::string noColorMap((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
  // A fixture that cannot be opened gives an empty string, so this stops the test before a missing
  // file is taken for a refused one.
  ASSERT_FALSE(noColorMap.empty());
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {withValue(4, 0),
       "ert_Error egr_Tiff::parseEntry: TIFF photometric interpretation type (0) not implemented"},
      {withValue(3, 5),
       "ert_Error egr_Tiff::parseEntry: image is compressed using compression type 5"},
      {twoDirectories,
       "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): stream contains "
       "more than one image file directory (8) and is most probably messed up"},
      {std::string("XX*\0\x08\0\0\0", 8),
       "ert_Error egr_Tiff::readHeader: wrong magic number, file is not in TIFF format"},
      {swapped,
       "ert_Error egr_Tiff::parseEntry: pixel data before a photometric interpretation for the "
       "current image size"},
      {noRowsPerStrip, "ert_Error egr_Tiff::parseEntry: missing or zero RowsPerStrip"},
      {noStrips,
       "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): the directory "
       "names no strips or tiles of pixels"},
      {noColorMap,
       "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): a palette colour "
       "image without a ColorMap"},
      {tooFewTiles,
       "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): 1 offsets for 2 "
       "strips or tiles"},
      {zeroTiles,
       "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): missing or zero "
       "tile width or length"},
      {fourPlanes, "ert_Error egr_Tiff::parseEntry: planar configuration 4 not implemented"},
      {twoSamples,
       "ert_Error void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA ): 2 samples per "
       "pixel not implemented"},
      {withValue(5, 4000), ""},  // a strip offset outside the data
      {withValue(0, 0x40000000), ""},
  };
  for (const auto& c : cases) {
    // The old bitmap differs from the 2 by 2 grey files in type and size, so even a reader that
    // only allocates before it fails is noticed.
    const egr_Bitmap before = pattern(egr_LONG_RGB, 3, 1);
    egr_Bitmap bitmap = before;
    const std::string text = ebs_errorText([&] { ebs_readRecord(esm_IO_TIFF, c.file, bitmap); });
    // An empty error stands for any refusal: these files must fail, but the wording is left open.
    if (c.error.empty()) {
      EXPECT_NE(text, "");
    } else {
      EXPECT_EQ(text, c.error);
    }
    EXPECT_EQ(bitmap, before) << c.error;  // a refused file leaves the bitmap alone
  }
}

// The texts are compared whole, down to the spaces, so rewording an error in the bitmap code
// breaks this test.
TEST_F(EgrImageFilesTest, IoTypesChooseTheFormat) {
  const egr_Bitmap bitmap = pattern(egr_BYTE_GRAY, 1, 1);
  const struct {
    int32 type;
    std::string writeError;
    std::string readError;
  } cases[] = {
      {8,
       "ert_NotImplementedError esm_OutStream& egr_Bitmap::writeJpg( esm_OutStream& outA, int32 "
       "qualityA ) const: not implemented for given io type",
       "ert_NotImplementedError esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not "
       "implemented for given io type"},
      {9,
       "esm_Error egr_Bitmap::write( esm_OutStream& outA ) const:\nCreation of LZW image types is "
       "diabled",
       "ert_NotImplementedError esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not "
       "implemented for given io type"},
      {10,
       "ert_NotImplementedError esm_OutStream& egr_Bitmap::write(esm_OutStream& outA ) const: GIF "
       "format is not supported yet ",
       "ert_NotImplementedError esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not "
       "implemented for GIF format"},
      {12, "esm_Error egr_Bitmap::write( esm_OutStream& outA ) const: unsupported io type",
       "ert_NotImplementedError esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not "
       "implemented for given io type"},
  };
  for (const auto& c : cases) {
    const auto type = static_cast<esm_IOType>(c.type);
    EXPECT_EQ(ebs_errorText([&] { egr_fileOf(type, bitmap); }), c.writeError);
    // Four arbitrary bytes are enough, since the expected refusal depends on the io type and not
    // on the contents.
    EXPECT_EQ(ebs_errorText([&] { egr_bitmapOf(type, "0123"); }), c.readError);
  }
  // Called directly because the LZW choice is an argument of writeTiff.
  EXPECT_EQ(ebs_errorText([&] {
              esm_OutMemStream out(esm_IO_TIFF);
              bitmap.writeTiff(out, true);
            }),
            "esm_Error esm_OutStream& egr_Bitmap::writeTiff( esm_OutStream& outA, bool lzwCmprA ) "
            "const:\nCreation of LZW image types is diabled");
}

// Headers that promise more than the file holds fail before any large
// allocation; the sanitizer builds run these too.
TEST_F(EgrImageFilesTest, HostileHeadersFailCleanly) {
  std::string bmp = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 2, 2));
  // Width and height stand next to each other at bytes 18 and 22, so one replacement sets both.
  // The picture would need about 2.7 billion bytes, while the file holds 16 bytes of pixels.
  bmp.replace(18, 8, le32(30000) + le32(30000));
  std::string bmpHuge = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 2, 2));
  // The pixel count, about 3.19e18, still fits a signed 64-bit number, but three bytes for each
  // make about 9.57e18, above its limit of about 9.22e18. A size check by plain multiplication
  // could therefore be fooled.
  bmpHuge.replace(18, 8, le32(0x76000001) + le32(0x60000001));  // 64-bit products overflow
  std::string bmpOffset = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 2, 2));
  bmpOffset.replace(10, 4, le32(0x7FFFFFFF));
  std::string depthless = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 2, 2));
  // Rows of 0 bits take 0 bytes, so comparing the bytes needed with the bytes present cannot
  // reject these 16777222 rows; the depth has to be refused itself.
  depthless.replace(22, 4, le32(0x01000006));  // rows of 0 bits per pixel
  depthless.replace(28, 2, le16(0));
  std::string tiff = egr_fileOf(esm_IO_TIFF, pattern(egr_BYTE_GRAY, 2, 2));
  // 60000 by 60000 grey pixels are 3.6 billion bytes, more than a signed 32-bit number can hold.
  tiff.replace(10 + 8, 4, le32(60000));
  tiff.replace(10 + 12 + 8, 4, le32(60000));
  std::string tiffEnd = egr_fileOf(esm_IO_TIFF, pattern(egr_BYTE_GRAY, 2, 2));
  // Only the value of the last entry, the end of the data, is changed; the picture itself stays
  // whole.
  tiffEnd.replace(10 + 8 * 12 + 8, 4, le32(0xFFFFFFF0));
  const struct {
    esm_IOType type;
    std::string file;
  } cases[] = {
      {esm_IO_BMP, bmp},
      {esm_IO_BMP, bmpHuge},
      {esm_IO_BMP, bmpOffset},
      {esm_IO_BMP, depthless},
      {esm_IO_BMP, "BM"},
      {esm_IO_PGM, "P5 99999 99999 255\n\1\2\3"},
      {esm_IO_PGM, "P5 " + std::string(2000, '9') + " 1 255\n\1"},
      {esm_IO_PPM, "P6 -1 1 255\n\1"},
      {esm_IO_PPM, "P6 2147483647 2147483647 255\n\1"},
      {esm_IO_TIFF, tiff},
      {esm_IO_TIFF, tiffEnd},
      {esm_IO_TIFF, std::string("II*\0\xff\xff\xff\x7f", 8)},
      {esm_IO_BINARY, le32(100) + le32(1) + le32(1) + le32(1) + le32(31)},
  };
  for (const auto& c : cases) {
    // Any error text will do, as the place where a damaged file is noticed may change.
    EXPECT_NE(ebs_errorText([&] { egr_bitmapOf(c.type, c.file); }), "") << c.type;
  }
}

// Headers of no columns or no rows describe an empty picture: it is read as
// a bitmap of that geometry, with nothing to read for its pixels.
TEST_F(EgrImageFilesTest, EmptyPicturesReadAsEmptyBitmaps) {
  std::string bmpFlat = egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 2, 2));
  // The two rows of pixels stay in the file, so the reader must take the size from the header and
  // ignore them.
  bmpFlat.replace(22, 4, le32(0));
  std::string bmpNarrow = egr_fileOf(esm_IO_BMP, pattern(egr_BYTE_GRAY, 2, 2));
  bmpNarrow.replace(18, 4, le32(0));
  std::string bmpTall = bmpNarrow;  // no columns and the most rows a header holds
  // The width is still 0 from bmpNarrow, so the picture needs no pixel bytes in spite of its
  // 2147483647 rows.
  bmpTall.replace(22, 4, le32(0x7FFFFFFF));
  std::string tiffNarrow = egr_fileOf(esm_IO_TIFF, pattern(egr_BYTE_GRAY, 2, 2));
  tiffNarrow.replace(10 + 8, 4, le32(0));
  const struct {
    esm_IOType type;
    std::string file;
    egr_PixelType pixels;
    int32 width, height;
  } cases[] = {
      {esm_IO_PGM, "P5 0 3 255\n", egr_BYTE_GRAY, 0, 3},
      {esm_IO_PGM, "P5 4 0 255\n", egr_BYTE_GRAY, 4, 0},
      {esm_IO_PGM, std::string("P5\x01", 3), egr_BYTE_GRAY, 0, 0},  // numbers without digits
      {esm_IO_PPM, "P6 0 2 255\n", egr_LONG_RGB, 0, 2},
      {esm_IO_BMP, bmpFlat, egr_LONG_RGB, 2, 0},
      {esm_IO_BMP, bmpNarrow, egr_BYTE_GRAY, 0, 2},
      {esm_IO_TIFF, tiffNarrow, egr_BYTE_GRAY, 0, 2},
      {esm_IO_TIFF, egr_fileOf(esm_IO_TIFF, pattern(egr_BYTE_GRAY, 3, 0)), egr_BYTE_GRAY, 3, 0},
      {esm_IO_TIFF, egr_fileOf(esm_IO_TIFF, pattern(egr_LONG_RGB, 0, 2)), egr_LONG_RGB, 0, 2},
      {esm_IO_BMP, egr_fileOf(esm_IO_BMP, pattern(egr_LONG_RGB, 0, 2)), egr_LONG_RGB, 0, 2},
      {esm_IO_PPM, egr_fileOf(esm_IO_PPM, pattern(egr_LONG_RGB, 2, 0)), egr_LONG_RGB, 2, 0},
      {esm_IO_PPM, "P6 0 2147483647 255\n", egr_LONG_RGB, 0, 2147483647},
      {esm_IO_BMP, bmpTall, egr_BYTE_GRAY, 0, 2147483647},
  };
  for (const auto& c : cases) {
    // No case expects egr_LONG_ARGB or a size of 3 by 3, so a reader that returned early without
    // setting up the bitmap would fail here.
    egr_Bitmap bitmap = pattern(egr_LONG_ARGB, 3, 3);
    EXPECT_EQ(ebs_errorText([&] { ebs_readRecord(c.type, c.file, bitmap); }), "") << c.type;
    EXPECT_EQ(bitmap.pixelTypeE, c.pixels) << c.type;
    EXPECT_EQ(bitmap.widthE, c.width) << c.type;
    EXPECT_EQ(bitmap.heightE, c.height) << c.type;
  }
}

}  // namespace
