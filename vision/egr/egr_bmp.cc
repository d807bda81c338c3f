/*
 * Converts bitmaps to and from BMP streams, with the header fields and the palette kept in members
 * that the steps share. Reading loads both headers, checks them, reads the palette, moves to the
 * pixel data, allocates the bitmap and hands over to one of two row readers. These rely on the
 * depth, the palette and the sign of the height left in the members, so they must come last.
 * Writing goes the other way: fillHeaders sets the members from the bitmap before the headers and
 * rows are written.
 */
#include "vision/egr/egr_bmp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vision/egr/egr_library.h"
#include "vision/ert/ert_warning.h"

namespace {

// The palette and 8-bit row helpers use this text too, so their errors name read, the call that
// started the work.
const char* const readSignature = "void egr_Bmp::read( esm_InStream& inA, egr_Bitmap& bitmapA )";
// The file header takes 2 + 4 + 2 + 2 + 4 = 14 bytes and the info header 40.
constexpr int32 headersSize = 54;

// Bytes of one file row of widthA pixels, padded to a multiple of 4.
int64 fileRowBytes(int32 widthA, int32 bitsA) {
  // Bits are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, 16 bytes with one of padding. The cast keeps width times depth from overflowing an
  // int32.
  return (static_cast<int64>(widthA) * bitsA + 31) / 32 * 4;
}

void writeZeros(esm_OutStream& outA, int64 countA) {
  for (int64 i = 0; i < countA; ++i) outA.write(uint8{0});
}

void skipBytes(esm_InStream& inA, int64 countA) {
  for (int64 i = 0; i < countA; ++i) {
    uint8 byte;
    inA.read(byte);
  }
}

}  // namespace

const ebs_ClassId& egr_Bmp::classId() const { return egr_classIdArr[2]; }

void egr_Bmp::readFileHeader(esm_InStream& inA) {
  // Fields are read singly in file order; the members cannot be filled as one block because of the
  // alignment gap after the 16-bit magicE.
  inA.read(magicE).read(fileSizeE).read(reserved1E).read(reserved2E).read(dataOffsetE);
}

void egr_Bmp::writeFileHeader(esm_OutStream& outA) const {
  outA.write(magicE).write(fileSizeE).write(uint16{0}).write(uint16{0}).write(dataOffsetE);
}

void egr_Bmp::readInfoHeader(esm_InStream& inA) {
  inA.read(headerSizeE).read(widthE).read(heightE).read(planesE).read(bitsPerPixelE);
  inA.read(compressionE).read(imageSizeE).read(xPixelsPerMeterE).read(yPixelsPerMeterE);
  inA.read(colorsUsedE).read(colorsImportantE);
}

void egr_Bmp::writeInfoHeader(esm_OutStream& outA) const {
  outA.write(headerSizeE).write(widthE).write(heightE).write(planesE).write(bitsPerPixelE);
  outA.write(compressionE).write(imageSizeE).write(xPixelsPerMeterE).write(yPixelsPerMeterE);
  outA.write(colorsUsedE).write(colorsImportantE);
}

// With 256 colours allowed and a data offset of 118, (118 - 54) / 4 = 16 entries are stored. An
// offset inside the headers, such as 0, sets no limit, and a colour count of 0 means all countA.
int32 egr_Bmp::storedColors(int32 countA) const {
  // A file may store only the colours it uses and say how many.
  int32 stored = colorsUsedE > 0 && colorsUsedE < static_cast<uint32>(countA)
                     ? static_cast<int32>(colorsUsedE)
                     : countA;
  // The pixels start at the data offset: a palette shorter than the header
  // says ends there, so that pixel bytes are not read as colours.
  if (dataOffsetE >= static_cast<uint32>(headersSize) &&
      dataOffsetE < headersSize + 4 * static_cast<uint32>(stored)) {
    stored = static_cast<int32>((dataOffsetE - headersSize) / 4);
  }
  return stored;
}

void egr_Bmp::readPalette(esm_InStream& inA, int32 countA) {
  paletteE.size(countA);
  // The whole palette is cleared, not just what the file leaves out, so any index of the given
  // depth finds a defined colour. A count of 0 leaves it empty, as for 24-bit files.
  for (int32 i = 0; i < countA; ++i) paletteE[i] = 0;
  // Indices beyond the stored colours read as black.
  const int32 stored = storedColors(countA);
  for (int32 i = 0; i < stored; ++i) {
    uint8 bgra[4];
    if (inA.readBlock(bgra, 4) != 4) inA.parseError("%s: the palette is cut short", readSignature);
    // Entries lie as blue, green, red and a fourth byte that is ignored.
    paletteE[i] = egr_compose(egr_LONG_RGB, bgra[2], bgra[1], bgra[0], 0);
  }
}

bool egr_Bmp::isGrayPalette() const {
  // A short palette is not taken as grey, even if its black tail would pass the loop. The entries
  // need equal channels only, not a rising ramp, so the reader still has to map each pixel through
  // the palette.
  if (paletteE.size() != 256 || storedColors(256) < 256) return false;
  for (int32 i = 0; i < 256; ++i) {
    const uint32 c = paletteE[i];
    if ((c >> 16 & 255) != (c & 255) || (c >> 8 & 255) != (c & 255)) return false;
  }
  return true;
}

// Bottom-up files hold the last row first: of 4 rows, file row 0 is bitmap row 3. heightA must be
// the positive height, since heightE carries the direction in its sign.
int32 egr_Bmp::rowOf(int32 iA, int32 heightA) const { return heightE < 0 ? iA : heightA - 1 - iA; }

void egr_Bmp::fillHeaders(const egr_Bitmap& bitmapA, int32 bitsA, int32 paletteCountA) {
  magicE = 0x4D42;
  headerSizeE = 40;
  widthE = bitmapA.widthE;
  heightE = bitmapA.heightE;
  planesE = 1;
  bitsPerPixelE = static_cast<uint16>(bitsA);
  compressionE = imageSizeE = colorsUsedE = colorsImportantE = 0;
  xPixelsPerMeterE = yPixelsPerMeterE = 0;
  // 54 for 24-bit files and 54 + 4 * 256 = 1078 for 8-bit ones.
  dataOffsetE = static_cast<uint32>(headersSize + 4 * paletteCountA);
  // Computed in 64 bits so that the limit check sees the true size, and done before any byte is
  // written. A 3 x 2 image of 24 bits gives 12 * 2 + 54 = 78.
  const int64 size = fileRowBytes(widthE, bitsA) * heightE + dataOffsetE;
  if (size > UINT32_MAX) {
    throw ert_Error(
        "esm_OutStream& egr_Bmp::write( esm_OutStream&, const egr_Bitmap& ): a %i x %i "
        "bitmap exceeds the size a BMP file can hold",
        widthE, heightE);
  }
  fileSizeE = static_cast<uint32>(size);
}

esm_OutStream& egr_Bmp::write(esm_OutStream& outA, const egr_Bitmap& bitmapA) {
  return bitmapA.pixelTypeE == egr_BYTE_GRAY ? write8Bit(outA, bitmapA) : write24Bit(outA, bitmapA);
}

esm_OutStream& egr_Bmp::write8Bit(esm_OutStream& outA, const egr_Bitmap& bitmapA) {
  fillHeaders(bitmapA, 8, 256);
  writeFileHeader(outA);
  writeInfoHeader(outA);
  for (uint32 i = 0; i < 256; ++i) {
    const uint8 entry[4] = {static_cast<uint8>(i), static_cast<uint8>(i), static_cast<uint8>(i), 0};
    outA.writeBlock(entry, 4);
  }
  const int64 pad = fileRowBytes(widthE, 8) - widthE;
  for (int32 i = 0; i < heightE; ++i) {
    // Only the pixels of a row are written; the bitmap's own padding may follow another alignment
    // than the file's 4 bytes.
    outA.writeBlock(bitmapA.row(rowOf(i, heightE)), widthE);
    writeZeros(outA, pad);
  }
  return outA;
}

esm_OutStream& egr_Bmp::write24Bit(esm_OutStream& outA, const egr_Bitmap& bitmapA) {
  fillHeaders(bitmapA, 24, 0);
  writeFileHeader(outA);
  writeInfoHeader(outA);
  if (bitmapA.pixelTypeE == egr_BIT_MASK) {
    throw ert_NotImplementedError(
        "esm_OutStream& egr_Bmp::write24Bit( esm_OutStream& outA, const egr_Bitmap& bitmapA ): "
        "pixel type 'egr_BIT_MASK' not implemented");
  }
  // 16-bit pixels need their own field layout; 32-bit ones are split as plain RGB, which drops the
  // alpha byte of ARGB.
  const egr_PixelType splitAs = bitmapA.bitsPerPixelE == 16 ? bitmapA.pixelTypeE : egr_LONG_RGB;
  const int64 pad = fileRowBytes(widthE, 24) - 3 * static_cast<int64>(widthE);
  for (int32 i = 0; i < heightE; ++i) {
    const int32 y = rowOf(i, heightE);
    for (int32 x = 0; x < widthE; ++x) {
      uint8 r, g, b, a;
      egr_decompose(splitAs, bitmapA.getPixel(x, y), r, g, b, a);
      const uint8 bgr[3] = {b, g, r};
      outA.writeBlock(bgr, 3);
    }
    writeZeros(outA, pad);
  }
  return outA;
}

void egr_Bmp::read(esm_InStream& inA, egr_Bitmap& bitmapA) {
  // The data offset counts from the start of the BMP, which need not be the start of the stream.
  const int64 start = inA.tellg();
  readFileHeader(inA);
  readInfoHeader(inA);
  if (magicE != 0x4D42) {
    ert_warning("%s: wrong magic number, file is not bmp type", readSignature);
    return;
  }
  if (headerSizeE != 40) {
    ert_warning("%s: wrong size of info header (%d != %d)", readSignature,
                static_cast<int32>(headerSizeE), 40);
    return;
  }
  if (planesE != 1) {
    ert_warning("%s: more than one color plane (%d)", readSignature, static_cast<int32>(planesE));
    return;
  }
  if (compressionE != 0) {
    ert_warning("%s: compressed bitmaps are not supported", readSignature);
    return;
  }
  // Palettes belong to the indexed depths only; deeper files have none.
  readPalette(inA, bitsPerPixelE <= 8 ? 1 << bitsPerPixelE : 0);
  const int64 afterPalette = inA.tellg();
  const int64 fileEnd = afterPalette + ebs_bytesLeft(inA);
  // The stream only moves forward here; with an offset at or before the palette's end, the pixels
  // are read from where the palette stopped.
  if (start + dataOffsetE > afterPalette) {
    if (start + dataOffsetE > fileEnd) {
      throw ert_Error("%s: pixel data offset %u lies beyond the end of the file", readSignature,
                      dataOffsetE);
    }
    inA.seekg(start + dataOffsetE, 0);
  }
  // INT32_MIN has no positive counterpart in an int32, so it is replaced by 0 here and refused
  // just below.
  const int32 height = heightE == INT32_MIN ? 0 : heightE < 0 ? -heightE : heightE;
  // The rows must fit the bytes left before anything is allocated, so a tiny file cannot claim a
  // huge image. A depth of 0 counts as 1, or its rows would seem to need no bytes.
  if (widthE < 0 || heightE == INT32_MIN ||
      !egr_fitsInto(fileRowBytes(widthE, std::max<int32>(bitsPerPixelE, 1)), height,
                    ebs_bytesLeft(inA))) {
    throw ert_Error("%s: an image of %i x %i pixels does not fit the file", readSignature, widthE,
                    heightE);
  }
  // A grey palette has 256 entries, which only depth 8 yields, so read8Bit can count on one byte
  // per pixel.
  bitmapA.allocate(isGrayPalette() ? egr_BYTE_GRAY : egr_LONG_RGB, widthE, height, 2);
  if (bitmapA.pixelTypeE == egr_BYTE_GRAY) {
    read8Bit(inA, bitmapA);
  } else {
    read24Bit(inA, bitmapA);
  }
}

esm_InStream& egr_Bmp::read8Bit(esm_InStream& inA, egr_Bitmap& bitmapA) {
  const int32 width = bitmapA.widthE, height = bitmapA.heightE;
  const int64 pad = fileRowBytes(width, 8) - width;
  // Rows of no columns hold no bytes: there is nothing to read.
  for (int32 i = 0; width > 0 && i < height; ++i) {
    uint8* row = bitmapA.row(rowOf(i, height));
    if (inA.readBlock(row, width) != width)
      inA.parseError("%s: pixel rows cut short", readSignature);
    // The row is mapped in place. All channels of a grey entry are equal, so its low byte is the
    // grey value.
    for (int32 x = 0; x < width; ++x) row[x] = static_cast<uint8>(paletteE[row[x]]);
    skipBytes(inA, pad);
  }
  return inA;
}

esm_InStream& egr_Bmp::read24Bit(esm_InStream& inA, egr_Bitmap& bitmapA) {
  const int32 bits = bitsPerPixelE;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) {
    ert_warning(
        "esm_InStream& egr_Bmp::read24Bit( esm_InStream& inA, egr_Bitmap& bitmapA ): wrong color "
        "depth (%d)",
        bits);
    // The pixels are not read: they are zero, not what kept storage held.
    if (bitmapA.sizeE > 0) memset(bitmapA.arrPtrE, 0, static_cast<size_t>(bitmapA.sizeE));
    return inA;
  }
  const int32 width = bitmapA.widthE, height = bitmapA.heightE;
  const int64 rowBytes = fileRowBytes(width, bits);
  ert_TmplArr<uint8> fileRow;
  // The buffer includes the row's padding, so no separate skip is needed.
  fileRow.size(static_cast<int32>(rowBytes));
  for (int32 i = 0; width > 0 && i < height; ++i) {
    if (inA.readBlock(fileRow.arrPtrE, rowBytes) != rowBytes) {
      inA.parseError("%s: pixel rows cut short", readSignature);
    }
    const int32 y = rowOf(i, height);
    const uint8* bytes = fileRow.arrPtrE;
    for (int32 x = 0; x < width; ++x) {
      uint32 pixel;
      switch (bits) {
        case 1:
          // The leftmost pixel is the top bit: x = 10 takes byte 1 shifted right by 7 - 2 = 5.
          pixel = paletteE[(bytes[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 4:
          // Even columns are in the high four bits: x = 3 takes the low half of byte 1.
          pixel = paletteE[(bytes[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15];
          break;
        case 8:
          pixel = paletteE[bytes[x]];
          break;
        default:
          pixel = egr_compose(egr_LONG_RGB, bytes[3 * x + 2], bytes[3 * x + 1], bytes[3 * x], 0);
          break;
      }
      bitmapA.setPixel(x, y, pixel);
    }
  }
  return inA;
}
