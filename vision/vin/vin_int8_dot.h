#ifndef VISION_VIN_VIN_INT8_DOT_H_
#define VISION_VIN_VIN_INT8_DOT_H_

// The arithmetic of the 8-bit layers: the dot product in 16-bit lanes of the
// convolution fast path and the requantization of an int32 accumulator into
// an 8-bit value of another exponent.
//
// The lane dot product runs over blocks of 16 values: for lanes i = 0 .. 7
// the products of values i and i + 8 of a block are added in a 16-bit lane
// (wrapping), the lanes are widened pairwise into four 32-bit sums that
// accumulate over the blocks, and the four sums are added at the end. It
// equals the exact sum unless two products of -128·-128 meet in one lane,
// which weights within -127 .. 127 rule out. The portable form is the
// reference; the SSE2 and NEON forms give the same bits.

#include "vision/ert/ert_types.h"

// The lane dot product of blocksA blocks of 16 values.
int32 vin_dotProduct16Portable(const int8* aA, const int8* bA, int32 blocksA);
#if defined(__SSE2__)
#define VIN_HAVE_SSE2_DOT 1
int32 vin_dotProduct16Sse2(const int8* aA, const int8* bA, int32 blocksA);
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define VIN_HAVE_NEON_DOT 1
int32 vin_dotProduct16Neon(const int8* aA, const int8* bA, int32 blocksA);
#endif
// The fastest form this processor has.
int32 vin_dotProduct16(const int8* aA, const int8* bA, int32 blocksA);

// An accumulator accA whose unit is 2^(fExp + wExp) as an int8 value of
// exponent rExp, shiftA being rExp - fExp - wExp: for shifts 1 .. 31
// floor((accA + 2^(shiftA - 1)) / 2^shiftA), halves going toward plus
// infinity; a shift of 0 or less multiplies by 2^-shiftA; a shift of 32 or
// more leaves 0 or -1 by sign. The result saturates to -128 .. 127.
int8 vin_requantize(int32 accA, int64 shiftA);

#endif  // VISION_VIN_VIN_INT8_DOT_H_
