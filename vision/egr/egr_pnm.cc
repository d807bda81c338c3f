/*
 * Reads and writes bitmaps as binary PGM (one grey byte per pixel) and PPM (three bytes per
 * pixel). Each reader peeks at the magic, lets readHeader take the size and check it against the
 * bytes left, and only then allocates the bitmap and fills it with samples. The header has to be
 * consumed up to exactly the byte before the first sample, since nothing later realigns the
 * stream. The writers share writeHeader and send row 0 first, without row padding.
 */
#include "vision/egr/egr_pnm.h"

#include <cstdio>

#include "vision/egr/egr_library.h"

namespace {

constexpr const char* headerWhite = " \t\r\n";
constexpr int32 maxDigits = 1024;

bool hasMagic(esm_InStream& inA, char digitA) {
  uint8 bytes[2];
  if (inA._peek(bytes, 2) != 2) return false;
  return (bytes[0] == 'P' || bytes[0] == 'p') && bytes[1] == static_cast<uint8>(digitA);
}

esm_OutStream& writeHeader(esm_OutStream& outA, const char* magicA, const egr_Bitmap& bitmapA) {
  char text[64];
  // Two 11-character numbers give 33 characters plus the terminator, so the text cannot outgrow
  // the buffer. The lone # is an empty comment, which readHeader skips.
  snprintf(text, sizeof(text), "%s\n#\n%d %d\n255\n", magicA, bitmapA.widthE, bitmapA.heightE);
  return outA.write(text);
}

// Reads the header after the magic: width, height and maximum value, then
// the one white-space byte (two for CR LF) before the samples. Returns false
// when a number is malformed. A size that the rest of the stream cannot
// hold, at bytesPerPixelA each, is refused with errorA before anything is
// allocated.
bool readHeader(esm_InStream& inA, int32& widthA, int32& heightA, int64 bytesPerPixelA,
                const char* signatureA) {
  // The caller has only peeked at the two magic bytes, so they are dropped here.
  inA.get();
  inA.get();
  int32 numbers[3];
  for (int32& number : numbers) {
    inA.skip(headerWhite, "#");
    number = egr_Pgm::readNumber(inA);
    if (number < 0) return false;
  }
  if (inA.get() == '\r') inA.get();
  widthA = numbers[0];
  heightA = numbers[1];
  // bytesPerPixelA is 64-bit, so the row size stays exact even for 2147483647 columns of 3 bytes.
  if (!egr_fitsInto(widthA * bytesPerPixelA, heightA, ebs_bytesLeft(inA))) {
    throw ert_Error("%s: an image of %i x %i pixels does not fit the file", signatureA, widthA,
                    heightA);
  }
  return true;
}

}  // namespace

const ebs_ClassId& egr_Pgm::classId() const { return egr_classIdArr[7]; }
const ebs_ClassId& egr_Ppm::classId() const { return egr_classIdArr[9]; }

bool egr_Pgm::isPgm(esm_InStream& inA) { return hasMagic(inA, '5'); }
bool egr_Ppm::isPpm(esm_InStream& inA) { return hasMagic(inA, '6'); }

int32 egr_Pgm::readNumber(esm_InStream& inA) {
  int64 value = 0;
  int32 digits = 0;
  while (!inA.eof()) {
    const uint8 byte = inA.get();
    if (byte >= '0' && byte <= '9') {
      // Leading zeros keep value at 0 and pass the range test below, so only this count ends an
      // endless run of them: the 1024th digit is refused.
      if (++digits == maxDigits) return -1;
      value = value * 10 + (byte - '0');
      // Tested after each digit, so value stays within ten times INT32_MAX plus 9 and the 64-bit
      // sum cannot overflow.
      if (value > INT32_MAX) return -1;
    } else if (byte == '#' && digits > 0) {
      inA.putBack(byte);
      inA.skip(headerWhite, "#");
    } else if (byte <= 32) {
      // The separator goes back because readHeader itself takes one after the last number;
      // swallowing it here would cost the first sample.
      inA.putBack(byte);
      break;
    } else {
      return -1;
    }
  }
  return static_cast<int32>(value);
}

esm_OutStream& egr_Pgm::write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const {
  writeHeader(outA, "P5", bitmapA);
  for (int32 y = 0; y < bitmapA.heightE; ++y) outA.writeBlock(bitmapA.row(y), bitmapA.widthE);
  return outA;
}

esm_InStream& egr_Pgm::read(esm_InStream& inA, egr_Bitmap& bitmapA) const {
  const char* const signature =
      "esm_InStream& egr_Pgm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const )";
  if (!isPgm(inA)) throw ert_NotImplementedError("%s: This is not a binary PGM file", signature);
  int32 width = 0, height = 0;
  if (!readHeader(inA, width, height, 1, signature)) {
    throw ert_NotImplementedError("%s: Corrupt PGM header", signature);
  }
  bitmapA.allocate(egr_BYTE_GRAY, width, height, 2);
  const int64 rowBytes = width;
  // Rows are padded to 4 bytes (alignment exponent 2), so a width divisible by 4 leaves no gaps
  // and the image is read at once: 8 x 3 is one block of 24 bytes, 5 x 3 is three blocks of 5.
  const bool oneBlock = width % 4 == 0;
  const int32 blocks = oneBlock ? 1 : height;
  const int64 blockBytes = oneBlock ? rowBytes * height : rowBytes;
  for (int32 i = 0; i < blocks; ++i) {
    if (inA.readBlock(bitmapA.row(i), blockBytes) != blockBytes) {
      inA.parseError("%s: the samples are cut short", signature);
    }
  }
  return inA;
}

esm_OutStream& egr_Ppm::write(esm_OutStream& outA, const egr_Bitmap& bitmapA) const {
  if (bitmapA.alignExpE != 2) {
    throw ert_NotImplementedError(
        "esm_OutStream& egr_Ppm::write( esm_OutStream& outA, const egr_Bitmap& bitmapA ) const: "
        "Handling of alignment exponents != 2 not implemented");
  }
  writeHeader(outA, "P6", bitmapA);
  for (int32 y = 0; y < bitmapA.heightE; ++y) {
    for (int32 x = 0; x < bitmapA.widthE; ++x) {
      // Channels go out from the high bits down: 0x112233 becomes the bytes 0x11, 0x22, 0x33, red
      // first.
      const uint32 pixel = bitmapA.getPixel(x, y);
      const uint8 rgb[3] = {static_cast<uint8>(pixel >> 16), static_cast<uint8>(pixel >> 8),
                            static_cast<uint8>(pixel)};
      outA.writeBlock(rgb, 3);
    }
  }
  return outA;
}

esm_InStream& egr_Ppm::read(esm_InStream& inA, egr_Bitmap& bitmapA) const {
  const char* const signature =
      "esm_InStream& egr_Ppm::read( esm_InStream& inA, egr_Bitmap& bitmapA ) const )";
  if (!isPpm(inA)) throw ert_NotImplementedError("%s: This is not a binary PPM file", signature);
  int32 width = 0, height = 0;
  if (!readHeader(inA, width, height, 3, signature)) {
    throw ert_NotImplementedError("%s: Corrupt PPM header", signature);
  }
  bitmapA.allocate(egr_LONG_RGB, width, height, 2);
  ert_TmplArr<uint8> row;
  // A file row has 3 bytes per pixel and a bitmap row 4, so samples pass through a buffer of one
  // file row.
  row.size(3 * width);
  // Rows of no columns hold no samples: there is nothing to read.
  for (int32 y = 0; width > 0 && y < height; ++y) {
    if (inA.readBlock(row.arrPtrE, 3 * width) != 3 * width) {
      inA.parseError("%s: the samples are cut short", signature);
    }
    for (int32 x = 0; x < width; ++x) {
      bitmapA.setPixel(x, y,
                       egr_compose(egr_LONG_RGB, row[3 * x], row[3 * x + 1], row[3 * x + 2], 0));
    }
  }
  return inA;
}
