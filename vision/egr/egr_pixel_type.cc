/*
 * Converts pixel types to and from their names, and pixels between their packed form and 8-bit
 * colour components. The number of a type is the index into both the name table and the table of
 * depths, so their order must match the enumeration. Streams carry the name, not the number, in
 * both directions.
 */
#include "vision/egr/egr_pixel_type.h"

#include "vision/ert/ert_error.h"

namespace {

const char* const pixelTypeNames[] = {"egr_BIT_MASK",      "egr_BYTE_GRAY", "egr_SHORT_555_RGB",
                                      "egr_SHORT_565_RGB", "egr_LONG_RGB",  "egr_LONG_ARGB"};
constexpr int32 pixelTypeCount = 6;

}  // namespace

ebs_String egr_string(egr_PixelType pixelTypeA) {
  if (pixelTypeA < 0 || pixelTypeA >= pixelTypeCount) {
    throw ert_Error("ebs_String egr_string( egr_PixelType pixelTypeA ): invalid type number '%i'",
                    static_cast<int32>(pixelTypeA));
  }
  return ebs_String(pixelTypeNames[pixelTypeA]);
}

int32 egr_bitsPerPixel(egr_PixelType pixelTypeA) {
  // egr_LONG_RGB takes 32 bits although only 24 of them carry colour.
  static const int32 bits[pixelTypeCount] = {1, 8, 16, 16, 32, 32};
  egr_string(pixelTypeA);  // throws for an unknown type
  return bits[pixelTypeA];
}

egr_PixelType egr_pixelType(const ebs_String& stringA) {
  for (int32 i = 0; i < pixelTypeCount; ++i) {
    if (stringA == pixelTypeNames[i]) return static_cast<egr_PixelType>(i);
  }
  throw ert_Error("egr_PixelType egr_pixelType( const ebs_String& stringA ): invalid string '%s'",
                  stringA.cStr());
}

esm_InStream& operator>>(esm_InStream& inA, egr_PixelType& pixelTypeA) {
  ebs_String word;
  word.readWord(inA);
  // An unknown word throws before the assignment, so pixelTypeA keeps its value.
  pixelTypeA = egr_pixelType(word);
  return inA;
}

esm_OutStream& operator<<(esm_OutStream& outA, egr_PixelType pixelTypeA) {
  return outA.write(egr_string(pixelTypeA).cStr());
}

void egr_decompose(egr_PixelType pixelTypeA, uint32 pixelA, uint8& redA, uint8& greenA,
                   uint8& blueA, uint8& alphaA) {
  // Opaque unless the type is egr_LONG_ARGB, the one case that replaces it.
  alphaA = 255;
  switch (pixelTypeA) {
    case egr_BIT_MASK:
      redA = greenA = blueA = pixelA != 0 ? 255 : 0;
      return;
    case egr_BYTE_GRAY:
      redA = greenA = blueA = static_cast<uint8>(pixelA);
      return;
    case egr_SHORT_555_RGB:
      // The 5-bit value is shifted up and the low bits stay 0, so full intensity, 31, becomes 248.
      redA = static_cast<uint8>(((pixelA >> 10) & 31) << 3);
      greenA = static_cast<uint8>(((pixelA >> 5) & 31) << 3);
      blueA = static_cast<uint8>((pixelA & 31) << 3);
      return;
    case egr_SHORT_565_RGB:
      redA = static_cast<uint8>(((pixelA >> 11) & 31) << 3);
      greenA = static_cast<uint8>(((pixelA >> 5) & 63) << 2);
      blueA = static_cast<uint8>((pixelA & 31) << 3);
      return;
    case egr_LONG_ARGB:
      alphaA = static_cast<uint8>(pixelA >> 24);
      [[fallthrough]];
    case egr_LONG_RGB:
      redA = static_cast<uint8>(pixelA >> 16);
      greenA = static_cast<uint8>(pixelA >> 8);
      blueA = static_cast<uint8>(pixelA);
      return;
  }
  throw ert_Error(
      "egr_decompose( egr_PixelType pixelTypeA, uint32 pixelA, uint8& redA, uint8& greenA, uint8& "
      "blueA, uint8& alphaA ): unknown pixel type");
}

uint32 egr_compose(egr_PixelType pixelTypeA, uint8 redA, uint8 greenA, uint8 blueA, uint8 alphaA) {
  const uint32 r = redA, g = greenA, b = blueA;
  switch (pixelTypeA) {
    case egr_BIT_MASK:
      // The limit is 128 cubed and is itself excluded: grey 128 gives 0, grey 129 gives 1. One
      // component of 0 makes the product 0, so pure red also gives 0.
      return r * g * b > 2097152u ? 1 : 0;
    case egr_BYTE_GRAY:
      // The plain mean, rounded down: pure red gives 255 / 3 = 85.
      return (r + g + b) / 3;
    case egr_SHORT_555_RGB:
      return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case egr_SHORT_565_RGB:
      return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    case egr_LONG_RGB:
      return r << 16 | g << 8 | b;
    case egr_LONG_ARGB:
      return static_cast<uint32>(alphaA) << 24 | r << 16 | g << 8 | b;
  }
  // An unknown type gives 0 here, while egr_decompose throws for it.
  return 0;
}
