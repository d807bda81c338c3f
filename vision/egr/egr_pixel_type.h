#ifndef VISION_EGR_EGR_PIXEL_TYPE_H_
#define VISION_EGR_EGR_PIXEL_TYPE_H_

// The six pixel types of a bitmap, their names and sizes, and the split of a
// pixel word into channels and back. 16- and 32-bit pixels are whole words
// in the machine's byte order; every operation passes pixels as uint32.

#include "vision/ebs/ebs_string.h"
#include "vision/esm/esm_stream.h"

enum egr_PixelType : int32 {
  egr_BIT_MASK = 0,       // 8 pixels per byte, leftmost in the most significant bit
  egr_BYTE_GRAY = 1,      // one grey byte
  egr_SHORT_555_RGB = 2,  // red 10-14, green 5-9, blue 0-4
  egr_SHORT_565_RGB = 3,  // red 11-15, green 5-10, blue 0-4
  egr_LONG_RGB = 4,       // red 16-23, green 8-15, blue 0-7
  egr_LONG_ARGB = 5,      // alpha 24-31, then as egr_LONG_RGB
};

// 1, 8, 16, 16, 32, 32; throws the egr_string error for another value.
int32 egr_bitsPerPixel(egr_PixelType pixelTypeA);
ebs_String egr_string(egr_PixelType pixelTypeA);
// Exact, case-sensitive match of a name.
egr_PixelType egr_pixelType(const ebs_String& stringA);

esm_InStream& operator>>(esm_InStream& inA, egr_PixelType& pixelTypeA);
esm_OutStream& operator<<(esm_OutStream& outA, egr_PixelType pixelTypeA);

// The channels of a pixel word: 5- and 6-bit fields widened by shifting,
// alpha 255 except for egr_LONG_ARGB.
void egr_decompose(egr_PixelType pixelTypeA, uint32 pixelA, uint8& redA, uint8& greenA,
                   uint8& blueA, uint8& alphaA);
// The pixel word of the channels; 0 for a type outside the table.
uint32 egr_compose(egr_PixelType pixelTypeA, uint8 redA, uint8 greenA, uint8 blueA, uint8 alphaA);

#endif  // VISION_EGR_EGR_PIXEL_TYPE_H_
