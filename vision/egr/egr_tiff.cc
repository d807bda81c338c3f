/*
 * Writes grey and RGB bitmaps as uncompressed TIFF with a single strip, and reads grey, palette
 * and RGB images in strips or tiles. Reading loads the bytes before and after the image file
 * directory into two memory blocks, which memSeek and readFromMemory address by file offset.
 * parseEntry then applies the directory entries in file order to the object's members, and
 * readPixels decodes the strips or tiles with what they left there. The order matters: width and
 * height have to come before the photometric entry, which allocates the bitmap, and that entry
 * before the colour map and the byte counts.
 */
#include "vision/egr/egr_tiff.h"

#include <algorithm>
#include <cstring>

#include "vision/egr/egr_library.h"

namespace {

const char* const readSignature = "void egr_Tiff::read( esm_InStream& inA, egr_Bitmap& bitmapA )";
constexpr uint16 endOfDataTag = 37502;

// One directory entry of 12 bytes: tag, type, count and a 4-byte value field. A single SHORT sits
// in the first two bytes of that field and is padded with zeros; values too large for the field
// are stored elsewhere and valueA is their file offset.
void writeEntry(esm_OutStream& outA, uint16 tagA, egr_TiffType typeA, uint32 countA,
                uint32 valueA) {
  outA.write(tagA).write(static_cast<uint16>(typeA)).write(countA);
  if (typeA == egr_TIFF_SHORT && countA == 1) {
    outA.write(static_cast<uint16>(valueA)).write(uint16{0});
  } else {
    outA.write(valueA);
  }
}

}  // namespace

const ebs_ClassId& egr_Tiff::classId() const { return egr_classIdArr[3]; }

int32 egr_Tiff::getTypeLength(egr_TiffType typeA) {
  switch (typeA) {
    case egr_TIFF_BYTE:
    case egr_TIFF_ASCII:
    case egr_TIFF_SBYTE:
    case egr_TIFF_UNDEFINED:
      return 1;
    case egr_TIFF_SHORT:
    case egr_TIFF_SSHORT:
      return 2;
    case egr_TIFF_LONG:
    case egr_TIFF_SLONG:
    case egr_TIFF_FLOAT:
      return 4;
    case egr_TIFF_RATIONAL:
    case egr_TIFF_SRATIONAL:
    case egr_TIFF_DOUBLE:
      return 8;
  }
  throw ert_Error(
      "int32 egr_Tiff::getTypeLength( egr_TiffType typeA ): unhandled data type (%d) detected, "
      "detected type length may be wrong",
      static_cast<int32>(typeA));
}

// ---------------------------------------------------------------- writing

void egr_Tiff::write(esm_OutStream& outA, const egr_Bitmap& bitmapA, bool lzwA) {
  // Refused before the first byte goes out, so outA is untouched.
  if (lzwA) {
    throw ert_NotImplementedError(
        "egr_Tiff::write( esm_OutStream&, const egr_Bitmap&, bool ): lzw compression is not "
        "implemented");
  }
  outA.write("II");
  outA.write(static_cast<uint16>(magicE)).write(firstDirOffsetE);
  const bool grey = bitmapA.pixelTypeE == egr_BYTE_GRAY;
  if (!grey && bitmapA.pixelTypeE != egr_LONG_RGB) {
    throw ert_NotImplementedError("egr_Tiff::write: pixel type '%s' not implemented",
                                  egr_string(bitmapA.pixelTypeE).cStr());
  }
  const uint32 width = static_cast<uint32>(bitmapA.widthE);
  const uint32 height = static_cast<uint32>(bitmapA.heightE);
  // Widened before multiplying: 70000 x 70000 grey pixels are 4.9 billion bytes, which would wrap
  // in 32 bits and slip past the size test below.
  const int64 dataBytes = static_cast<int64>(width) * height * (grey ? 1 : 3);
  // Has to match the number of writeEntry calls below; RGB has one more, for tag 277.
  entryCountE = grey ? 9 : 10;
  // Header 8, entry count 2, 12 per entry, next-directory offset 4: the pixels start at 122 for
  // grey and 134 for RGB.
  dataOffsetE = 8 + 2 + 12 * entryCountE + 4;
  // RGB adds 6 bytes after the pixels for the three bit depths. A 4 x 2 RGB bitmap has pixels from
  // 134 to 157, depths from 158 and its end at 164.
  const int64 end = dataOffsetE + dataBytes + (grey ? 0 : 6);
  if (end > UINT32_MAX) {
    throw ert_Error("egr_Tiff::write: a %u x %u bitmap exceeds the size a TIFF file can hold",
                    width, height);
  }
  const uint32 offset = static_cast<uint32>(dataOffsetE);
  const uint32 bytes = static_cast<uint32>(dataBytes);
  outA.write(static_cast<uint16>(entryCountE));
  // Tags go out in ascending order, as TIFF requires; parseEntry also relies on it, needing the
  // size before tag 262 and the strip data before 279.
  writeEntry(outA, 256, egr_TIFF_LONG, 1, width);
  writeEntry(outA, 257, egr_TIFF_LONG, 1, height);
  if (grey) {
    writeEntry(outA, 258, egr_TIFF_SHORT, 1, 8);
  } else {
    // Three SHORTs do not fit the 4-byte value field, so the entry points just behind the pixels,
    // where the last line of this method puts them.
    writeEntry(outA, 258, egr_TIFF_SHORT, 3, offset + bytes);
  }
  writeEntry(outA, 259, egr_TIFF_SHORT, 1, 1);
  writeEntry(outA, 262, egr_TIFF_SHORT, 1, grey ? 1 : 2);
  // The whole image is one strip, so there is one offset, and the rows per strip (278) equal the
  // height.
  writeEntry(outA, 273, egr_TIFF_LONG, 1, offset);
  if (!grey) writeEntry(outA, 277, egr_TIFF_SHORT, 1, 3);
  writeEntry(outA, 278, egr_TIFF_LONG, 1, height);
  writeEntry(outA, 279, egr_TIFF_LONG, 1, bytes);
  // Records where the picture ends, counted from the header. dataEnd looks for this entry, so that
  // read takes no bytes of whatever follows the picture in the stream.
  writeEntry(outA, endOfDataTag, egr_TIFF_LONG, 1, static_cast<uint32>(end));
  outA.write(nextDirOffsetE);
  for (int32 y = 0; y < bitmapA.heightE; ++y) {
    if (grey) {
      // Only widthE bytes per row: alignment padding is not counted in dataBytes and would shift
      // the following rows.
      outA.writeBlock(bitmapA.row(y), bitmapA.widthE);
      continue;
    }
    for (int32 x = 0; x < bitmapA.widthE; ++x) {
      uint8 r, g, b, a;
      egr_decompose(egr_LONG_RGB, bitmapA.getPixel(x, y), r, g, b, a);
      const uint8 rgb[3] = {r, g, b};
      outA.writeBlock(rgb, 3);
    }
  }
  if (!grey) outA.write(uint16{8}).write(uint16{8}).write(uint16{8});
}

// ---------------------------------------------------------------- reading

uint16 egr_Tiff::swap16(uint16 valueA) const {
  return bigEndianE ? static_cast<uint16>(valueA >> 8 | valueA << 8) : valueA;
}

// Reverses the four bytes for big-endian files: 0x11223344 becomes 0x44332211.
uint32 egr_Tiff::swap32(uint32 valueA) const {
  if (!bigEndianE) return valueA;
  return valueA >> 24 | (valueA >> 8 & 0xFF00u) | (valueA << 8 & 0xFF0000u) | valueA << 24;
}

// readEntry has already swapped the field as one 32-bit number, which leaves a big-endian SHORT in
// the upper half. The file bytes 00 08 00 00 become 0x00080000 and give 8 after the shift;
// little-endian 08 00 00 00 gives 8 from the lower half.
uint32 egr_Tiff::shortOrLong(const egr_TiffEntry& entryA) const {
  if (entryA.type != egr_TIFF_SHORT) return entryA.value;
  return bigEndianE ? entryA.value >> 16 : entryA.value & 0xFFFFu;
}

void egr_Tiff::readHeader(esm_InStream& inA) {
  uint8 order[2];
  uint16 magic = 0;
  if (inA.readBlock(order, 2) != 2 || (order[0] != 'I' && order[0] != 'M')) {
    throw ert_Error("egr_Tiff::readHeader: wrong magic number, file is not in TIFF format");
  }
  // Has to be set before the first swap16 or swap32, as both depend on it, including the one that
  // checks the magic number.
  bigEndianE = order[0] == 'M';
  inA.read(magic);
  if (swap16(magic) != magicE) {
    throw ert_Error("egr_Tiff::readHeader: wrong magic number, file is not in TIFF format");
  }
  inA.read(firstDirOffsetE);
  firstDirOffsetE = swap32(firstDirOffsetE);
}

egr_TiffEntry egr_Tiff::readEntry(esm_InStream& inA) {
  egr_TiffEntry entry;
  inA.read(entry.tag).read(entry.type).read(entry.count).read(entry.value);
  entry.tag = swap16(entry.tag);
  entry.type = swap16(entry.type);
  entry.count = swap32(entry.count);
  entry.value = swap32(entry.value);
  return entry;
}

int64 egr_Tiff::dataEnd(esm_InStream& inA) const {
  for (int32 i = 0; i < entriesE.size(); ++i) {
    if (entriesE[i].tag == endOfDataTag) return entriesE[i].value;
  }
  return inA.tellg() + ebs_bytesLeft(inA);
}

void egr_Tiff::read(esm_InStream& inA, egr_Bitmap& bitmapA) {
  // File offsets count from the first byte of the header.
  const int64 start = inA.tellg();
  const int64 length = ebs_bytesLeft(inA);
  readHeader(inA);
  // The directory cannot overlap the 8-byte header, and its 2-byte entry count has to lie inside
  // the file. The 64-bit sum keeps an offset near UINT32_MAX from wrapping to a small number.
  if (firstDirOffsetE < 8 || firstDirOffsetE + int64{2} > length) {
    throw ert_Error("%s: the image file directory offset %u lies outside the file", readSignature,
                    firstDirOffsetE);
  }
  // Some files store pixels or tables ahead of the directory, so these bytes are kept; with the
  // directory at offset 8 the block is empty.
  preDirE.size(static_cast<int32>(firstDirOffsetE - 8));
  if (inA.readBlock(preDirE.arrPtrE, preDirE.size()) != preDirE.size()) {
    inA.parseError("%s: the data before the image file directory is cut short", readSignature);
  }
  uint16 count = 0;
  inA.read(count);
  count = swap16(count);
  // Checked before the entries are allocated and read: 12 bytes each, plus 4 for the
  // next-directory offset.
  if (firstDirOffsetE + 2 + 12 * int64{count} + 4 > length) {
    throw ert_Error("%s: the image file directory of %d entries is cut short", readSignature,
                    static_cast<int32>(count));
  }
  entriesE.size(count);
  for (int32 i = 0; i < count; ++i) entriesE[i] = readEntry(inA);
  inA.read(nextDirOffsetE);
  nextDirOffsetE = swap32(nextDirOffsetE);
  if (nextDirOffsetE != 0) {
    throw ert_Error(
        "%s: stream contains more than one image file directory (%d) and is most probably messed "
        "up",
        readSignature, static_cast<int32>(nextDirOffsetE));
  }
  // Header 8, count 2 and next-directory offset 4 make the 14. With nothing before the directory
  // and 9 entries this is 122, the same place where write starts grey pixels.
  postDirOffsetE = 14 + 12 * int64{count} + preDirE.size();
  const int64 end = dataEnd(inA);
  if (end > length) {
    throw ert_Error("%s: the end of the image data (%lld) lies beyond the end of the file (%lld)",
                    readSignature, static_cast<long long>(end), static_cast<long long>(length));
  }
  // An end at or before the directory's end leaves this block empty, as when all the data precedes
  // the directory.
  postDirE.size(end > postDirOffsetE ? static_cast<int32>(end - postDirOffsetE) : 0);
  inA.seekg(start + postDirOffsetE, 0);
  if (inA.readBlock(postDirE.arrPtrE, postDirE.size()) != postDirE.size()) {
    inA.parseError("%s: the image data is cut short", readSignature);
  }
  // Decoding goes into a local bitmap, so bitmapA keeps its old contents when an entry or the
  // pixels are refused.
  egr_Bitmap image;
  for (int32 i = 0; i < entriesE.size(); ++i) parseEntry(entriesE[i], image);
  readPixels(image);
  preDirE.free();
  postDirE.free();
  entriesE.free();
  bitmapA = image;
}

// Moves the read position to a file offset in one of the two memory blocks. Offsets inside the
// directory belong to neither and throw. The position just past a block's end is accepted, but
// reading even one byte from there throws in readFromMemory.
void egr_Tiff::memSeek(int64 offsetA) {
  const int64 preEnd = preDirOffsetE + preDirE.size();
  const int64 postEnd = postDirOffsetE + postDirE.size();
  const bool inPost = offsetA >= postDirOffsetE;
  if ((inPost && offsetA > postEnd) || (!inPost && (offsetA < preDirOffsetE || offsetA > preEnd))) {
    throw ert_Error(
        "void egr_Tiff::memSeek( int32 offsetA ): offset points to unresolvable position:\n    "
        "offset                 = %lld\n    start of pre IFD data  = %lld\n    size of pre IFD "
        "data   = %d\n    start of post IFD data = %lld",
        static_cast<long long>(offsetA), static_cast<long long>(preDirOffsetE), preDirE.size(),
        static_cast<long long>(postDirOffsetE));
  }
  readPosE = offsetA;
}

// Copies from the current position and advances it, so successive calls read on without another
// memSeek. A read has to lie within one block, because the directory separates the two in the
// file. On an error the position does not move.
void egr_Tiff::readFromMemory(char* bufferA, int64 numberOfBytesA) {
  const int64 preEnd = preDirOffsetE + preDirE.size();
  const int64 postEnd = postDirOffsetE + postDirE.size();
  const int64 endPos = readPosE + numberOfBytesA;
  const bool inPre = readPosE >= preDirOffsetE && readPosE < preEnd;
  const bool inPost = readPosE >= postDirOffsetE && readPosE < postEnd;
  // An empty read succeeds wherever the position is, even at the end of a block.
  if (numberOfBytesA <= 0) return;
  if (!inPre && !inPost) {
    throw ert_Error(
        "void egr_Tiff::readFromMemory( char* bufferA, int32 numberOfBytesA ): pointer is not "
        "resolvable: \n    dataPtr                = %lld\n    start of pre IFD data  = %lld\n    "
        "end of pre IFD data   = %lld\n    start of post IFD data = %lld\n    end of post IFD "
        "data  = %lld",
        static_cast<long long>(readPosE), static_cast<long long>(preDirOffsetE),
        static_cast<long long>(preEnd - 1), static_cast<long long>(postDirOffsetE),
        static_cast<long long>(postEnd - 1));
  }
  if ((inPre && endPos > preEnd) || (inPost && endPos > postEnd)) {
    throw ert_Error(
        "void egr_Tiff::readFromMemory( char* bufferA, int32 numberOfBytesA ): end of data region "
        "is not resolvable: \n    endPtr                 = %lld\n    start of pre IFD data  = "
        "%lld\n    end of pre IFD data   = %lld\n    start of post IFD data = %lld\n    end of "
        "post IFD data  = %lld",
        static_cast<long long>(endPos), static_cast<long long>(preDirOffsetE),
        static_cast<long long>(preEnd - 1), static_cast<long long>(postDirOffsetE),
        static_cast<long long>(postEnd - 1));
  }
  const uint8* block = inPre ? preDirE.arrPtrE + (readPosE - preDirOffsetE)
                             : postDirE.arrPtrE + (readPosE - postDirOffsetE);
  memcpy(bufferA, block, static_cast<size_t>(numberOfBytesA));
  readPosE = endPos;
}

// Builds the number from single bytes in the file's order, so no swap16 is needed: the bytes 01 02
// give 0x0102 in a big-endian file and 0x0201 in a little-endian one.
uint16 egr_Tiff::readShort() {
  uint8 bytes[2];
  readFromMemory(reinterpret_cast<char*>(bytes), 2);
  return bigEndianE ? static_cast<uint16>(bytes[0] << 8 | bytes[1])
                    : static_cast<uint16>(bytes[1] << 8 | bytes[0]);
}

// Passes only if the photometric entry has allocated the bitmap and the size has not changed
// since. A width or height entry that comes after it with another value is caught here, before
// pixels are written with the wrong dimensions.
void egr_Tiff::checkAllocated(const egr_Bitmap& bitmapA) const {
  if (allocWidthE != widthE || allocHeightE != heightE || bitmapA.widthE != widthE ||
      bitmapA.heightE != heightE || bitmapA.pixelTypeE != allocTypeE) {
    throw ert_Error(
        "egr_Tiff::parseEntry: pixel data before a photometric interpretation for the current "
        "image size");
  }
}

void egr_Tiff::checkStrips() const {
  // An image of no rows needs no strip height (the writer stores 0 for it).
  if (rowsPerStripE <= 0 && heightE != 0)
    throw ert_Error("egr_Tiff::parseEntry: missing or zero RowsPerStrip");
  if (stripOffsetsE.size() == 0) throw ert_Error("egr_Tiff::parseEntry: missing strip offsets");
}

void egr_Tiff::readOffsets(const egr_TiffEntry& entryA) {
  if (entryA.type != egr_TIFF_LONG) {
    throw ert_Error("parseEntry: only LONG is supported for %s offset array, type was %d",
                    entryA.tag == 273 ? "strip" : "tile", static_cast<int32>(entryA.type));
  }
  if (entryA.count == 0) throw ert_Error("egr_Tiff::parseEntry: strip offset count is 0");
  // Bounds the allocation by what the file can hold: 40 bytes of data allow at most 11 offsets.
  // The extra 1 admits a single offset, which lies in the entry itself and needs no data bytes.
  if (entryA.count > static_cast<uint32>(preDirE.size() + postDirE.size()) / 4 + 1) {
    throw ert_Error("egr_Tiff::parseEntry: %u strip offsets do not fit the file", entryA.count);
  }
  stripOffsetsE.size(static_cast<int32>(entryA.count));
  if (entryA.count == 1) {
    // A single offset is the value field itself, already swapped by readEntry; only longer lists
    // are stored elsewhere.
    stripOffsetsE[0] = static_cast<int32>(entryA.value);
    return;
  }
  memSeek(entryA.value);
  for (int32 i = 0; i < stripOffsetsE.size(); ++i) {
    uint32 offset;
    readFromMemory(reinterpret_cast<char*>(&offset), 4);
    // Offsets from 2 GiB up turn negative here; readPixels casts them back to uint32 and so
    // recovers them.
    stripOffsetsE[i] = static_cast<int32>(swap32(offset));
  }
}

// The map holds 256 reds, then 256 greens, then 256 blues, each a 16-bit number of which the high
// byte is kept: 0x8000 becomes 128. Entries are stored as egr_LONG_RGB words, ready for readPixels
// to copy into the bitmap.
void egr_Tiff::readColorMap(const egr_TiffEntry& entryA, egr_Bitmap& bitmapA) {
  if (!paletteE) {
    throw ert_Error("egr_Tiff::parseEntry: colormap without correct photometric interpretation");
  }
  if (entryA.count != 768) {
    throw ert_Error("egr_Tiff::parseEntry: wrong number of palette entries (%d)",
                    static_cast<int32>(entryA.count));
  }
  checkAllocated(bitmapA);
  uint8 channels[3][256];
  memSeek(entryA.value);
  for (auto& channel : channels) {
    for (uint8& value : channel) value = static_cast<uint8>(readShort() >> 8);
  }
  for (int32 i = 0; i < 256; ++i) {
    colorMapE[i] = egr_compose(egr_LONG_RGB, channels[0][i], channels[1][i], channels[2][i], 0);
  }
  hasColorMapE = true;
}

// Strips are handled as tiles as wide as the image and RowsPerStrip rows
// high. Chunks (strips or tiles) run left to right, then top to bottom, all
// those of the first plane before those of the next; every chunk row holds
// the chunk's full width, and rows below the image are not read.
void egr_Tiff::readPixels(egr_Bitmap& bitmapA) {
  if (!stripsE && !tilesE) {
    throw ert_Error("%s: the directory names no strips or tiles of pixels", readSignature);
  }
  // Repeated although parseEntry checks it too: palette strips skip that check, and later entries
  // may have changed the size.
  checkAllocated(bitmapA);
  if (paletteE && !hasColorMapE) {
    throw ert_Error("%s: a palette colour image without a ColorMap", readSignature);
  }
  if (tilesE && (tileWidthE <= 0 || tileLengthE <= 0)) {
    throw ert_Error("%s: missing or zero tile width or length", readSignature);
  }
  const int32 width = bitmapA.widthE, height = bitmapA.heightE;
  // An image of no columns or no rows has no pixels to read.
  if (width == 0 || height == 0) return;
  if (!tilesE) checkStrips();
  const int64 chunkWidth = tilesE ? tileWidthE : width;
  const int64 chunkHeight = tilesE ? tileLengthE : rowsPerStripE;
  // Palette images also fill an egr_LONG_RGB bitmap, but their file holds one index byte per
  // pixel, so the pixel type alone does not tell the layout.
  const bool rgb = bitmapA.pixelTypeE == egr_LONG_RGB && !paletteE;
  const int32 planes = rgb && planarConfigE == 2 ? 3 : 1;
  const int64 bytesPerPixel = rgb && planes == 1 ? 3 : 1;
  // Extra samples (alpha) would shift every pixel after the first.
  if (samplesPerPixelE != (rgb ? 3 : 1)) {
    throw ert_Error("%s: %d samples per pixel not implemented", readSignature, samplesPerPixelE);
  }
  // Rounded up, so a partly covered tile counts: width 100 with tiles of 64 gives 163 / 64 = 2.
  // The 64-bit sum also holds for a rows-per-strip value of INT32_MAX.
  const int64 across = (width + chunkWidth - 1) / chunkWidth;
  const int64 down = (height + chunkHeight - 1) / chunkHeight;
  // Separate planes each need their own set: a 100 x 100 RGB image in 64 x 64 tiles has 2 * 2 * 3
  // = 12 offsets.
  if (stripOffsetsE.size() < across * down * planes) {
    throw ert_Error("%s: %d offsets for %lld strips or tiles", readSignature, stripOffsetsE.size(),
                    static_cast<long long>(across * down * planes));
  }
  const int64 rowBytes = chunkWidth * bytesPerPixel;
  // Tile width comes straight from the file, so it is bounded by the loaded data before the row
  // buffer is allocated.
  if (rowBytes > int64{preDirE.size()} + postDirE.size()) {
    throw ert_Error("%s: tiles of %lld pixels per row do not fit the file", readSignature,
                    static_cast<long long>(chunkWidth));
  }
  ert_TmplArr<uint8> row;
  row.size(static_cast<int32>(rowBytes));
  const uint8* bytes = row.arrPtrE;
  int32 chunk = 0;
  for (int32 plane = 0; plane < planes; ++plane) {
    const int32 shift = 16 - 8 * plane;  // the plane's channel in an egr_LONG_RGB word
    for (int64 cy = 0; cy < down; ++cy) {
      // chunk counts on through the planes and is not reset, since the offset list holds all
      // chunks of one plane before the next.
      for (int64 cx = 0; cx < across; ++cx, ++chunk) {
        const int64 offset = static_cast<uint32>(stripOffsetsE[chunk]);
        const int32 x0 = static_cast<int32>(cx * chunkWidth);
        // The last chunk across may reach beyond the image: at width 100 the second 64-wide tile
        // contributes 36 pixels.
        const int32 pixels = static_cast<int32>(std::min<int64>(chunkWidth, width - x0));
        for (int64 r = 0; r < chunkHeight && cy * chunkHeight + r < height; ++r) {
          const int32 y = static_cast<int32>(cy * chunkHeight + r);
          // Sought anew for each row; the step is the full chunk row, including columns to the
          // right of the image.
          memSeek(offset + r * rowBytes);
          readFromMemory(reinterpret_cast<char*>(row.arrPtrE), rowBytes);
          if (!paletteE && !rgb) {
            memcpy(bitmapA.row(y) + x0, bytes, static_cast<size_t>(pixels));
            continue;
          }
          for (int32 x = 0; x < pixels; ++x) {
            uint32 pixel;
            if (paletteE) {
              pixel = colorMapE[bytes[x]];
            } else if (planes == 1) {
              pixel =
                  egr_compose(egr_LONG_RGB, bytes[3 * x], bytes[3 * x + 1], bytes[3 * x + 2], 0);
            } else {
              // Replaces this plane's channel and keeps the other two: in plane 1 the shift is 8,
              // so byte 0x40 turns 0x200000 into 0x204000. After the third plane all 24 bits come
              // from the file.
              pixel = (bitmapA.getPixel(x0 + x, y) & ~(255u << shift)) | uint32{bytes[x]} << shift;
            }
            bitmapA.setPixel(x0 + x, y, pixel);
          }
        }
      }
    }
  }
}

// Applies one entry to the members or the bitmap. Tags not listed are ignored, so extra metadata
// does not stop a file from being read.
void egr_Tiff::parseEntry(const egr_TiffEntry& entryA, egr_Bitmap& bitmapA) {
  switch (entryA.tag) {
    case 256:
      widthE = static_cast<int32>(shortOrLong(entryA));
      return;
    case 257:
      heightE = static_cast<int32>(shortOrLong(entryA));
      return;
    case 258:
      if (entryA.count == 1) {
        const int32 depth = static_cast<int32>(shortOrLong(entryA));
        if (depth != bitsPerSampleE) {
          throw ert_Error("egr_Tiff::parseEntry: image has different color depth, %d != %d", depth,
                          bitsPerSampleE);
        }
      } else if (entryA.count == 3) {
        // Three depths take 6 bytes, so the value field holds their file offset instead.
        memSeek(entryA.value);
        for (int32 i = 0; i < 3; ++i) {
          const int32 depth = readShort();
          if (depth != bitsPerSampleE) {
            throw ert_Error(
                "egr_Tiff::parseEntry: different color depth in components of 24-bit bitmap, "
                "component: %d has color depth: %d instead of %d",
                i, depth, bitsPerSampleE);
          }
        }
      } else {
        throw ert_Error("egr_Tiff::parseEntry: unhandled number of bits per sample entries (%d)",
                        static_cast<int32>(entryA.count));
      }
      return;
    case 259: {
      const int32 compression = static_cast<int32>(shortOrLong(entryA));
      if (compression != compressionE) {
        throw ert_Error("egr_Tiff::parseEntry: image is compressed using compression type %d",
                        compression);
      }
      return;
    }
    case 262: {
      const int32 photometric = static_cast<int32>(shortOrLong(entryA));
      // Accepts 1 (grey, 0 is black), 2 (RGB) and 3 (palette); 0, grey with 0 as white, is
      // refused.
      if (photometric < 1 || photometric > 3) {
        throw ert_Error(
            "egr_Tiff::parseEntry: TIFF photometric interpretation type (%d) not "
            "implemented",
            photometric);
      }
      paletteE = photometric == 3;
      const egr_PixelType type = photometric == 1 ? egr_BYTE_GRAY : egr_LONG_RGB;
      const int64 bytesPerPixel = photometric == 2 ? 3 : 1;
      const int64 fileBytes = preDirE.size() + postDirE.size();
      // Guards the allocation below. Sizes from 2147483648 up became negative in the casts at tags
      // 256 and 257 and fail here as well. A palette image is measured at 1 byte per pixel, its
      // size in the file, not at the 4 bytes it takes in the bitmap.
      if (widthE < 0 || heightE < 0 || !egr_fitsInto(widthE * bytesPerPixel, heightE, fileBytes)) {
        throw ert_Error("egr_Tiff::parseEntry: an image of %d x %d pixels does not fit the file",
                        widthE, heightE);
      }
      bitmapA.allocate(type, widthE, heightE, 2);
      // Remembered for checkAllocated, which compares them with the current size and bitmap.
      allocWidthE = widthE;
      allocHeightE = heightE;
      allocTypeE = type;
      return;
    }
    case 273:
    // Strip and tile offsets share one list; stripsE and tilesE tell readPixels which they are.
    case 324:
      readOffsets(entryA);
      return;
    case 277:
      samplesPerPixelE = static_cast<int32>(shortOrLong(entryA));
      return;
    case 278:
      // The TIFF default of 4294967295 means one strip for the whole image; capped, it still
      // exceeds or equals any possible height.
      rowsPerStripE = static_cast<int32>(std::min<uint32>(shortOrLong(entryA), INT32_MAX));
      return;
    case 279:
      // The byte counts themselves are not read; the entry only marks the image as stored in
      // strips.
      stripsE = true;
      // The colour map has the higher tag 320 and is still to come, so the checks are left to
      // readPixels.
      if (paletteE) return;  // decoded through the colour map
      checkAllocated(bitmapA);
      checkStrips();
      if (bitmapA.pixelTypeE != egr_BYTE_GRAY && bitmapA.pixelTypeE != egr_LONG_RGB) {
        throw ert_Error("egr_Tiff::parseEntry: used pixel type '%s' is not supported",
                        egr_string(bitmapA.pixelTypeE).cStr());
      }
      return;
    case 284:
      planarConfigE = static_cast<int32>(shortOrLong(entryA));
      if (planarConfigE != 1 && planarConfigE != 2) {
        throw ert_Error("egr_Tiff::parseEntry: planar configuration %d not implemented",
                        planarConfigE);
      }
      return;
    case 320:
      readColorMap(entryA, bitmapA);
      return;
    case 322:
      tileWidthE = static_cast<int32>(std::min<uint32>(shortOrLong(entryA), INT32_MAX));
      return;
    case 323:
      tileLengthE = static_cast<int32>(std::min<uint32>(shortOrLong(entryA), INT32_MAX));
      return;
    case 325:
      // As with strips, the presence of the tile byte counts marks the layout and their values are
      // not used.
      tilesE = true;
      checkAllocated(bitmapA);
      return;
    default:
      return;
  }
}
