#ifndef VISION_EBS_EBS_ARITHMETIC_H_
#define VISION_EBS_EBS_ARITHMETIC_H_

// The library's pseudo-random generator (multiplier 16807 modulo 2^31 - 1,
// without state: callers pass each result back as the next seed) and the dot
// products of the feature and estimation code, summed in index order so the
// results are reproducible to the bit.

#include "vision/ert/ert_types.h"

uint32 ebs_random(uint32 seedA);
// xA in [0, 1] mapped onto a seed, one step, and mapped back.
double ebs_random(double xA);

// Integer forms accumulate in wrapping int32; the float and double forms
// with one fused multiply-add per element.
int32 ebs_dotProduct(const int8* aA, const int8* bA, int32 sizeA);
int32 ebs_dotProduct(const int16* aA, const int16* bA, int32 sizeA);
int32 ebs_dotProduct16(const int16* aA, const int16* bA, int32 sizeA);
float ebs_dotProduct(const float* aA, const float* bA, int32 sizeA);
double ebs_dotProduct(const double* aA, const double* bA, int32 sizeA);

// The exponent of widthA, a positive power of two; any other value throws
// ert_RangeError.
int32 ebs_safeLog2(int32 widthA);

#endif  // VISION_EBS_EBS_ARITHMETIC_H_
