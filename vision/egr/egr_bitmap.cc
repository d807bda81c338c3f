#include "vision/egr/egr_bitmap.h"

#include <algorithm>
#include <cstring>

#include "vision/egr/egr_bmp.h"
#include "vision/egr/egr_library.h"
#include "vision/egr/egr_pnm.h"
#include "vision/egr/egr_tiff.h"
#include "vision/esm/esm_error.h"

namespace {

constexpr int32 recordVersion = 100;
// Exponents beyond this would pad every row to more than 64 KB.
constexpr int32 maxAlignExp = 16;

const char* const allocateSignature =
    "void egr_Bitmap::allocate( egr_PixelType pixelTypeA, int32 widthA, int32 heightA, int32 "
    "alignExpA )";
const char* const readSignature = "esm_InStream& egr_Bitmap::read( esm_InStream& inA )";

// Bytes per row: the row's bits rounded up to whole 2^alignExp-byte units.
int64 strideOf(int32 bitsA, int32 widthA, int32 alignExpA) {
  const int64 unitBits = int64{8} << alignExpA;
  return (static_cast<int64>(bitsA) * widthA + unitBits - 1) / unitBits * unitBits / 8;
}

}  // namespace

egr_Bitmap::egr_Bitmap(const egr_Bitmap& bitmapA) : ert_TmplArr<uint8>() { *this = bitmapA; }

const ebs_ClassId& egr_Bitmap::classId() const { return egr_classIdArr[1]; }

int32 egr_Bitmap::setGeometry(egr_PixelType pixelTypeA, int32 widthA, int32 heightA,
                              int32 alignExpA) {
  pixelTypeE = pixelTypeA;
  widthE = widthA;
  heightE = heightA;
  const int32 bits = egr_bitsPerPixel(pixelTypeA);
  if (widthA < 0 || heightA < 0 || alignExpA < 0 || alignExpA > maxAlignExp) {
    throw ert_Error("%s: invalid geometry %i x %i, alignment exponent %i", allocateSignature,
                    widthA, heightA, alignExpA);
  }
  const int64 stride = strideOf(bits, widthA, alignExpA);
  const int64 count = stride * heightA;
  if (stride > INT32_MAX || count > INT32_MAX) {
    throw ert_Error("%s: %i x %i pixels of %i bits exceed the largest pixel array",
                    allocateSignature, widthA, heightA, bits);
  }
  alignExpE = alignExpA;
  bitsPerPixelE = bits;
  rowStrideE = static_cast<int32>(stride);
  clipXMinE = clipYMinE = 0;
  clipXMaxE = widthA;
  clipYMaxE = heightA;
  return static_cast<int32>(count);
}

void egr_Bitmap::allocate(egr_PixelType pixelTypeA, int32 widthA, int32 heightA, int32 alignExpA) {
  const int32 count = setGeometry(pixelTypeA, widthA, heightA, alignExpA);
  if (!ownsMemoryE) free();  // attached memory is never reused
  const bool fresh = count > allocatedSizeE || (count != allocatedSizeE && exactAllocE);
  size(count);
  if (fresh && count > 0) memset(arrPtrE, 0, static_cast<size_t>(count));
}

void egr_Bitmap::attach(void* dataA, egr_PixelType pixelTypeA, int32 widthA, int32 heightA,
                        int32 alignExpA) {
  const int32 count = setGeometry(pixelTypeA, widthA, heightA, alignExpA);
  free();
  arrPtrE = static_cast<uint8*>(dataA);
  sizeE = allocatedSizeE = count;
  ownsMemoryE = false;
}

egr_Bitmap& egr_Bitmap::operator=(const egr_Bitmap& bitmapA) {
  if (&bitmapA == this) return *this;
  allocate(bitmapA.pixelTypeE, bitmapA.widthE, bitmapA.heightE, bitmapA.alignExpE);
  if (sizeE > 0) memcpy(arrPtrE, bitmapA.arrPtrE, static_cast<size_t>(sizeE));
  return *this;
}

bool egr_Bitmap::operator==(const egr_Bitmap& bitmapA) const {
  if (widthE != bitmapA.widthE || heightE != bitmapA.heightE || pixelTypeE != bitmapA.pixelTypeE ||
      alignExpE != bitmapA.alignExpE) {
    return false;
  }
  if (sizeE != bitmapA.sizeE) return false;
  return sizeE == 0 || memcmp(arrPtrE, bitmapA.arrPtrE, static_cast<size_t>(sizeE)) == 0;
}

uint32 egr_Bitmap::getPixel(int32 xA, int32 yA) const {
  const uint8* r = row(yA);
  switch (pixelTypeE) {
    case egr_BIT_MASK:
      return (r[xA >> 3] >> (7 - (xA & 7))) & 1u;
    case egr_BYTE_GRAY:
      return r[xA];
    case egr_SHORT_555_RGB:
    case egr_SHORT_565_RGB: {
      int16 word;
      memcpy(&word, r + 2 * static_cast<int64>(xA), 2);
      return static_cast<uint32>(static_cast<int32>(word));
    }
    case egr_LONG_RGB:
    case egr_LONG_ARGB: {
      uint32 word;
      memcpy(&word, r + 4 * static_cast<int64>(xA), 4);
      return word;
    }
  }
  return 0;
}

void egr_Bitmap::setPixel(int32 xA, int32 yA, uint32 valueA) {
  uint8* r = row(yA);
  switch (pixelTypeE) {
    case egr_BIT_MASK: {
      const uint8 bit = static_cast<uint8>(0x80u >> (xA & 7));
      if (valueA != 0) {
        r[xA >> 3] |= bit;
      } else {
        r[xA >> 3] &= static_cast<uint8>(~bit);
      }
      return;
    }
    case egr_BYTE_GRAY:
      r[xA] = static_cast<uint8>(valueA);
      return;
    case egr_SHORT_555_RGB:
    case egr_SHORT_565_RGB: {
      const uint16 word = static_cast<uint16>(valueA);
      memcpy(r + 2 * static_cast<int64>(xA), &word, 2);
      return;
    }
    case egr_LONG_RGB:
    case egr_LONG_ARGB:
      memcpy(r + 4 * static_cast<int64>(xA), &valueA, 4);
      return;
  }
}

// ---------------------------------------------------------------- import

namespace {

// The pixel word without sign extension.
uint32 wordAt(const egr_Bitmap& bitmapA, int32 xA, int32 yA) {
  const uint32 value = bitmapA.getPixel(xA, yA);
  return bitmapA.bitsPerPixelE == 16 ? value & 0xFFFFu : value;
}

uint32 greyTo565(uint32 vA) { return (vA >> 3) << 11 | (vA >> 2) << 5 | vA >> 3; }
uint32 longTo565(uint32 vA) {
  return ((vA >> 16 & 255) >> 3) << 11 | ((vA >> 8 & 255) >> 2) << 5 | (vA & 255) >> 3;
}
uint32 rgb555ToLong(uint32 vA) {
  return ((vA >> 10) & 31) << 19 | ((vA >> 5) & 31) << 11 | (vA & 31) << 3;
}
uint32 rgb565ToLong(uint32 vA) {
  return ((vA >> 11) & 31) << 19 | ((vA >> 5) & 63) << 10 | (vA & 31) << 3;
}

}  // namespace

void egr_Bitmap::import(const egr_Bitmap& bitmapA, egr_PixelType pixelTypeA, int32 alignExpA,
                        bool alphaA) {
  if (bitmapA.pixelTypeE == pixelTypeA && bitmapA.alignExpE == alignExpA) {
    *this = bitmapA;
    return;
  }
  if (&bitmapA == this) {
    const egr_Bitmap source(bitmapA);
    import(source, pixelTypeA, alignExpA, alphaA);
    return;
  }
  allocate(pixelTypeA, bitmapA.widthE, bitmapA.heightE, alignExpA);
  const egr_PixelType from = bitmapA.pixelTypeE;
  const bool rowCopy = from == pixelTypeA && (from == egr_SHORT_555_RGB ||
                                              from == egr_SHORT_565_RGB || from == egr_LONG_RGB);
  if (rowCopy || (from == egr_LONG_ARGB && pixelTypeA == egr_LONG_RGB && !alphaA)) {
    const size_t rowBytes = static_cast<size_t>(widthE) * static_cast<size_t>(bitsPerPixelE) / 8;
    for (int32 y = 0; y < heightE; ++y) memcpy(row(y), bitmapA.row(y), rowBytes);
    return;
  }
  // The conversion of one source word, or null for a pair without one.
  uint32 (*convert)(uint32) = nullptr;
  switch (pixelTypeA) {
    case egr_BIT_MASK:
      if (from == egr_BYTE_GRAY) convert = [](uint32 v) -> uint32 { return v != 0; };
      if (from == egr_LONG_RGB) convert = [](uint32 v) -> uint32 { return (v & 0xFFFFFFu) != 0; };
      if (from == egr_LONG_ARGB && alphaA)
        convert = [](uint32 v) -> uint32 { return v >> 24 != 0; };
      break;
    case egr_SHORT_565_RGB:
      if (from == egr_BIT_MASK) convert = [](uint32 v) -> uint32 { return v != 0 ? 0xFFFFu : 0; };
      if (from == egr_BYTE_GRAY) convert = &greyTo565;
      if (from == egr_LONG_RGB || (from == egr_LONG_ARGB && !alphaA)) convert = &longTo565;
      if (from == egr_LONG_ARGB && alphaA) {
        convert = [](uint32 v) -> uint32 { return greyTo565(v >> 24); };
      }
      break;
    case egr_LONG_RGB:
      if (from == egr_BIT_MASK) {
        convert = [](uint32 v) -> uint32 { return v != 0 ? 0xFFFFFFu : 0; };
      }
      if (from == egr_BYTE_GRAY) convert = [](uint32 v) -> uint32 { return v * 0x010101u; };
      if (from == egr_SHORT_555_RGB) convert = &rgb555ToLong;
      if (from == egr_SHORT_565_RGB) convert = &rgb565ToLong;
      if (from == egr_LONG_ARGB && alphaA) {
        convert = [](uint32 v) -> uint32 { return (v >> 24) * 0x010101u; };
      }
      break;
    default:
      break;
  }
  if (convert == nullptr) {
    throw ert_NotImplementedError(
        "import( const egr_Bitmap&, egr_PixelType, int32, bool ): conversion of bitmap from type "
        "'%s' to '%s' not implemented",
        egr_string(from).cStr(), egr_string(pixelTypeA).cStr());
  }
  for (int32 y = 0; y < heightE; ++y) {
    for (int32 x = 0; x < widthE; ++x) setPixel(x, y, convert(wordAt(bitmapA, x, y)));
  }
}

// ---------------------------------------------------------------- records and files

void egr_Bitmap::writeRecord(esm_OutStream& outA) const {
  // The label, then ebs_Version's own "1.00 ", then the line end.
  const bool ascii = outA.ioTypeE == esm_IO_ASCII;
  if (ascii) outA.write("egr_Bitmap version = ");
  ebs_Version(recordVersion).write(outA);
  if (ascii) {
    outA.put('\n');
    outA.write("width =              ").write(widthE).put('\n');
    outA.write("height =             ").write(heightE).put('\n');
    outA.write("pixel type =         ");
    outA << pixelTypeE;
    outA.put('\n');
    outA.write("alignment exponent = ").write(alignExpE).put('\n');
    outA.write("array =              ");
    // Every row ends with a line end, an empty row of a bitmap without
    // columns too.
    for (int32 y = 0; y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) outA.write(getPixel(x, y)).put(' ');
      outA.put('\n');
    }
    return;
  }
  outA.write(widthE).write(heightE).write(static_cast<int32>(pixelTypeE)).write(alignExpE);
  if (sizeE > 0 && outA.writeBlock(arrPtrE, sizeE) != sizeE) {
    throw ert_Error(
        "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: could not "
        "write the pixel array");
  }
}

void egr_Bitmap::readRecord(esm_InStream& inA) {
  const bool ascii = inA.ioTypeE == esm_IO_ASCII;
  if (ascii) inA.read("egr_Bitmap version =");
  ebs_Version stored;
  stored.read(inA);
  ebs_Version(recordVersion).checkNewer(stored, egr_classIdArr[1]);
  int32 width = 0, height = 0, alignExp = 0;
  egr_PixelType pixelType = egr_LONG_RGB;
  if (ascii) {
    inA.read("width =");
    inA.read(width);
    inA.read("height =");
    inA.read(height);
    inA.read("pixel type =");
    inA >> pixelType;
    inA.read("alignment exponent =");
    inA.read(alignExp);
    inA.read("array =");
  } else {
    int32 type = 0;
    inA.read(width).read(height).read(type).read(alignExp);
    pixelType = static_cast<egr_PixelType>(type);
  }
  // A damaged record fails before its pixel array is allocated. Binary rows
  // take their stride; ascii pixels take at least two bytes each, and an
  // ascii row may not stand for more than twice its text, so that a short
  // record with wide row padding cannot claim gigabytes.
  const int32 bits = egr_bitsPerPixel(pixelType);
  if (width < 0 || height < 0 || alignExp < 0 || alignExp > maxAlignExp) {
    inA.parseError("%s: invalid bitmap geometry %i x %i, alignment exponent %i", readSignature,
                   width, height, alignExp);
  }
  const int64 stride = strideOf(bits, width, alignExp);
  if (stride > INT32_MAX) {
    inA.parseError("%s: %i x %i pixels of %i bits exceed the largest pixel array", readSignature,
                   width, height, bits);
  }
  const int64 unit = ascii ? std::max(int64{2} * width, (stride + 1) / 2) : stride;
  if (!egr_fitsInto(unit, height, ebs_bytesLeft(inA))) {
    inA.parseError("%s: %i x %i pixels exceed the data left", readSignature, width, height);
  }
  allocate(pixelType, width, height, alignExp);
  if (ascii) {
    for (int32 y = 0; sizeE > 0 && y < heightE; ++y) {
      for (int32 x = 0; x < widthE; ++x) {
        uint32 value = 0;
        inA.read(value);
        setPixel(x, y, value);
      }
    }
  } else if (sizeE > 0 && inA.readBlock(arrPtrE, sizeE) != sizeE) {
    inA.parseError("%s: the pixel array is cut short", readSignature);
  }
}

esm_OutStream& egr_Bitmap::writeJpg(esm_OutStream& outA, int32) const {
  (void)outA;
  throw ert_NotImplementedError(
      "esm_OutStream& egr_Bitmap::writeJpg( esm_OutStream& outA, int32 qualityA ) const: not "
      "implemented for given io type");
}

esm_OutStream& egr_Bitmap::writeTiff(esm_OutStream& outA, bool lzwCmprA) const {
  if (lzwCmprA) {
    throw esm_Error(
        "esm_OutStream& egr_Bitmap::writeTiff( esm_OutStream& outA, bool lzwCmprA ) "
        "const:\nCreation of LZW image types is diabled");
  }
  egr_Tiff().write(outA, *this, false);
  return outA;
}

esm_OutStream& egr_Bitmap::write(esm_OutStream& outA) const {
  switch (static_cast<int32>(outA.ioTypeE)) {
    case esm_IO_ASCII:
    case esm_IO_BINARY:
      writeRecord(outA);
      return outA;
    case esm_IO_TIFF:
      return writeTiff(outA, false);
    case esm_IO_BMP:
      return egr_Bmp().write(outA, *this);
    case esm_IO_JPG:
      return writeJpg(outA, 95);
    case 9:
      throw esm_Error(
          "egr_Bitmap::write( esm_OutStream& outA ) const:\nCreation of LZW image types is "
          "diabled");
    case esm_IO_GIF:
      throw ert_NotImplementedError(
          "esm_OutStream& egr_Bitmap::write(esm_OutStream& outA ) const: GIF format is not "
          "supported yet ");
    case esm_IO_PNG:
      throw ert_NotImplementedError(
          "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: not implemented for PNG "
          "format");
    case esm_IO_PGM:
      if (pixelTypeE != egr_BYTE_GRAY) {
        throw ert_Error(
            "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: pgm format does not "
            "support writing bitmap of pixeltype '%s'",
            egr_string(pixelTypeE).cStr());
      }
      return egr_Pgm().write(outA, *this);
    case esm_IO_PPM:
      if (pixelTypeE != egr_LONG_RGB) {
        throw ert_Error(
            "esm_OutStream& egr_Bitmap::write( esm_OutStream& outA ) const: ppm format does not "
            "support writing bitmap of pixeltype '%s'",
            egr_string(pixelTypeE).cStr());
      }
      return egr_Ppm().write(outA, *this);
    default:
      throw esm_Error("egr_Bitmap::write( esm_OutStream& outA ) const: unsupported io type");
  }
}

esm_InStream& egr_Bitmap::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egr_Bitmap>(*this, [&]() -> esm_InStream& {
    switch (static_cast<int32>(inA.ioTypeE)) {
      case esm_IO_ASCII:
      case esm_IO_BINARY:
        readRecord(inA);
        return inA;
      case esm_IO_TIFF:
        egr_Tiff().read(inA, *this);
        return inA;
      case esm_IO_BMP:
        egr_Bmp().read(inA, *this);
        return inA;
      case esm_IO_GIF:
        throw ert_NotImplementedError(
            "esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not implemented for GIF format");
      case esm_IO_PNG:
        throw ert_NotImplementedError(
            "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not implemented for PNG format");
      case esm_IO_PGM:
        if (!egr_Pgm::isPgm(inA)) {
          throw ert_NotImplementedError(
              "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not implemented for io type "
              "esm_IO_PGM");
        }
        return egr_Pgm().read(inA, *this);
      case esm_IO_PPM:
        if (!egr_Ppm::isPpm(inA)) {
          throw ert_NotImplementedError(
              "esm_InStream& egr_Bitmap::read( esm_InStream& inA ): not implemented for io type "
              "esm_IO_PPM");
        }
        return egr_Ppm().read(inA, *this);
      default:
        throw ert_NotImplementedError(
            "esm_InStream& egr_Bitmap::read(  esm_InStream& inA ): not implemented for given io "
            "type");
    }
  });
}

// ---------------------------------------------------------------- egr_BitmapObj

ebs_Object& egr_BitmapObj::operator=(const ebs_Object& objectA) {
  const egr_BitmapObj* bitmap =
      objectA.isKindOf(egr_classIdArr[10]) ? dynamic_cast<const egr_BitmapObj*>(&objectA) : nullptr;
  if (bitmap == nullptr) {
    throw ert_Error(
        "ebs_Object& egr_BitmapObj::operator=( const ebs_Object& objectA ) : cannot convert class "
        "'%s&' into '%s&'",
        objectA.classId().name, "egr_BitmapObj");
  }
  return *this = *bitmap;
}

egr_BitmapObj& egr_BitmapObj::operator=(const egr_BitmapObj& bitmapA) {
  egr_Bitmap::operator=(bitmapA);
  return *this;
}

bool egr_BitmapObj::operator==(const ebs_Object& objectA) const {
  const egr_BitmapObj* bitmap =
      objectA.isKindOf(egr_classIdArr[10]) ? dynamic_cast<const egr_BitmapObj*>(&objectA) : nullptr;
  return bitmap != nullptr && egr_Bitmap::operator==(*bitmap);
}

const ebs_ClassId& egr_BitmapObj::classId() const { return egr_classIdArr[10]; }

esm_OutStream& egr_BitmapObj::write(esm_OutStream& outA) const {
  const esm_IOType type = outA.ioTypeE;
  if (type == esm_IO_ASCII || type == esm_IO_BINARY || type == esm_IO_BINARY_2) {
    ebs_Object::write(outA);
  }
  return egr_Bitmap::write(outA);
}

esm_InStream& egr_BitmapObj::read(esm_InStream& inA) {
  return ebs_readKeepingOnFailure<egr_BitmapObj>(*this, [&]() -> esm_InStream& {
    const esm_IOType type = inA.ioTypeE;
    if (type == esm_IO_ASCII || type == esm_IO_BINARY || type == esm_IO_BINARY_2) {
      ebs_Object::read(inA);
    }
    return egr_Bitmap::read(inA);
  });
}
